/*
 * Produces the text of the .desktop file that makes this program the handler for a URL scheme,
 * either fresh or by repairing an existing file through the INI model. updated_handler_entry
 * parses the old text, puts the MIME type into MimeType, resets Exec, and returns new text only
 * when something changed.
 */
#include "services/deep_link/handler_entry.h"

#include <vector>

namespace tavro::services::deep_link {

std::string scheme_mime_type(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

std::string handler_exec_value(std::string_view program_path) {
  std::string out = "\"";
  for (char c : program_path) {
    switch (c) {
      // Escaped for the quoted argument (a backslash), that backslash then escaped again
      // for the key file.
      case '"':
      case '`':
      case '$':
        // A double quote, backtick or dollar becomes two backslashes plus itself, e.g. the path
        // /a$b gives "/a\\$b" %u.
        out += "\\\\";
        out += c;
        break;
      case '\\':
        // A backslash is doubled for the quoted argument, and each of those is doubled again for
        // the key file, so one becomes four.
        out += "\\\\\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '%':
        // A literal percent sign is doubled so it is not read as a field code like the trailing
        // %u, e.g. /opt/50%/app gives "/opt/50%%/app" %u.
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  out += "\" %u";
  return out;
}

std::string new_handler_entry(std::string_view name, std::string_view exec, std::string_view mime) {
  std::string out = "[Desktop Entry]\nType=Application\nName=";
  out += name;
  out += "\nExec=";
  out += exec;
  out += "\nTerminal=false\nMimeType=";
  out += mime;
  out += "\nNoDisplay=true\n";
  return out;
}

bool add_mime_list_entry(IniSection& section, std::string_view key, std::string_view mime) {
  const std::string* current = section.first(key);
  std::string_view old = current ? std::string_view(*current) : std::string_view();
  std::vector<std::string_view> pieces;
  // Splits the old value on ';'. For example, old "a;;b" with mime c gives "c;a;b;", and a missing
  // key gives "c;".
  for (size_t start = 0;;) {
    size_t end = old.find(';', start);
    std::string_view piece = old.substr(start, end == std::string_view::npos ? end : end - start);
    // Returning before set leaves the section untouched when the type is already listed.
    if (piece == mime) return false;
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string value(mime);
  for (auto piece : pieces) (value += ';') += piece;
  value += ';';
  section.set(key, std::move(value));
  return true;
}

std::optional<std::string> updated_handler_entry(const std::optional<std::string>& existing, std::string_view name,
                                                 std::string_view exec, std::string_view mime) {
  std::optional<IniDocument> doc;
  if (existing) doc = parse_ini(*existing);
  // An absent file, or one that does not parse, is replaced by a fresh entry.
  if (!doc) return new_handler_entry(name, exec, mime);
  IniSection* entry = doc->find(kEntrySection);
  if (!entry) return std::nullopt;  // someone else's file; not ours to rewrite
  bool changed = add_mime_list_entry(*entry, "MimeType", mime);
  const std::string* current_exec = entry->first("Exec");
  // Exec is reset whenever it differs, so a repaired entry names the given exec value.
  if (!current_exec || *current_exec != exec) {
    entry->set("Exec", std::string(exec));
    changed = true;
  }
  if (!changed) return std::nullopt;
  return write_ini(*doc);
}

}  // namespace tavro::services::deep_link
