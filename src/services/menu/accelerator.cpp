/*
 * Reads accelerator texts into a GDK key value and a modifier mask. parse_accelerator splits the
 * text on '+' and trims each part. Every part but the last must be a modifier and the last must be
 * a key. modifier() and key() look up the upper-cased names in fixed tables, and upper() and
 * trim() are the text helpers they share.
 */
#include "services/menu/accelerator.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace tavro::services::menu {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::optional<GdkModifierType> modifier(const std::string& name) {
  // "Command" and "Ctrl" mean the same key on this desktop: pages written for several
  // systems use CmdOrCtrl for their shortcuts.
  static const std::pair<const char*, GdkModifierType> kMods[] = {
      {"SHIFT", GDK_SHIFT_MASK},          {"CONTROL", GDK_CONTROL_MASK},       {"CTRL", GDK_CONTROL_MASK},
      {"ALT", GDK_MOD1_MASK},             {"OPTION", GDK_MOD1_MASK},           {"ALTGR", GDK_MOD5_MASK},
      {"SUPER", GDK_SUPER_MASK},          {"META", GDK_SUPER_MASK},            {"CMD", GDK_CONTROL_MASK},
      {"COMMAND", GDK_CONTROL_MASK},      {"CMDORCTRL", GDK_CONTROL_MASK},     {"CMDORCONTROL", GDK_CONTROL_MASK},
      {"COMMANDORCTRL", GDK_CONTROL_MASK}, {"COMMANDORCONTROL", GDK_CONTROL_MASK},
  };
  for (auto& [n, mask] : kMods)
    if (name == n) return mask;
  return std::nullopt;
}

std::optional<guint> key(std::string_view token) {
  std::string name = upper(token);
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(token[0]);
    // GDK key values for letters equal their lower-case ASCII codes, so "S" and "s" give the same
    // key. Shift must be named as a modifier.
    if (std::isalpha(c)) return guint(std::tolower(c));
    if (std::isdigit(c)) return guint(c);
    static const std::string_view kPunctuation = "-=[]\\;',./`";
    // gdk_unicode_to_keyval maps these punctuation characters to their key values, for example '/'
    // to GDK_KEY_slash.
    if (kPunctuation.find(char(c)) != std::string_view::npos) return gdk_unicode_to_keyval(c);
    return std::nullopt;
  }
  // "F5" takes this branch and yields GDK_KEY_F1 + 4. "F0" and "F25" give nullopt. A name such as
  // "FOO" fails the digit check and falls through to the named-key table.
  if (name.size() >= 2 && name[0] == 'F' && std::all_of(name.begin() + 1, name.end(), ::isdigit) && name.size() <= 3) {
    int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24) return guint(GDK_KEY_F1 + (n - 1));
    return std::nullopt;
  }
  static const std::pair<const char*, guint> kKeys[] = {
      {"SPACE", GDK_KEY_space},        {"TAB", GDK_KEY_Tab},           {"ENTER", GDK_KEY_Return},
      {"RETURN", GDK_KEY_Return},      {"ESC", GDK_KEY_Escape},        {"ESCAPE", GDK_KEY_Escape},
      {"BACKSPACE", GDK_KEY_BackSpace}, {"DELETE", GDK_KEY_Delete},    {"DEL", GDK_KEY_Delete},
      {"INSERT", GDK_KEY_Insert},      {"HOME", GDK_KEY_Home},         {"END", GDK_KEY_End},
      {"PAGEUP", GDK_KEY_Page_Up},     {"PAGEDOWN", GDK_KEY_Page_Down}, {"UP", GDK_KEY_Up},
      {"DOWN", GDK_KEY_Down},          {"LEFT", GDK_KEY_Left},         {"RIGHT", GDK_KEY_Right},
      {"ARROWUP", GDK_KEY_Up},         {"ARROWDOWN", GDK_KEY_Down},    {"ARROWLEFT", GDK_KEY_Left},
      {"ARROWRIGHT", GDK_KEY_Right},   {"PLUS", GDK_KEY_plus},         {"MINUS", GDK_KEY_minus},
      {"PRINTSCREEN", GDK_KEY_Print},  {"NUMLOCK", GDK_KEY_Num_Lock},  {"SCROLLLOCK", GDK_KEY_Scroll_Lock},
      {"CAPSLOCK", GDK_KEY_Caps_Lock},
  };
  for (auto& [n, value] : kKeys)
    if (name == n) return value;
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  // Built once, so every failure message quotes the whole text in backticks.
  const std::string quoted = "`" + std::string(text) + "`";
  std::vector<std::string_view> tokens;
  std::string_view rest = text;
  // A trailing "++" is the plus key itself.
  bool plus_key = rest.size() >= 2 && rest.substr(rest.size() - 2) == "++";
  if (plus_key) rest.remove_suffix(2);
  // Each '+' ends a part. "Ctrl+Shift+S" gives "Ctrl" and "Shift" here, and "S" after the loop.
  for (size_t at; (at = rest.find('+')) != std::string_view::npos; rest.remove_prefix(at + 1))
    tokens.push_back(trim(rest.substr(0, at)));
  tokens.push_back(trim(rest));
  if (plus_key) {
    // Only a bare "++" leaves a single empty part. It is dropped so the text means the plus key
    // alone, while "Ctrl++" becomes "Ctrl" and "+".
    if (tokens.back().empty() && tokens.size() == 1) tokens.clear();
    tokens.push_back("+");
  }

  Accelerator out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string_view token = tokens[i];
    // "Ctrl++S" splits into "Ctrl", "" and "S", and is refused here.
    if (token.empty()) return fail("empty part in the accelerator " + quoted);
    bool last = i + 1 == tokens.size();
    // Repeated modifiers simply OR into the mask. A modifier in last place, as in "Ctrl+Shift",
    // fails because no key follows.
    if (auto mask = modifier(upper(token))) {
      if (last) return fail("the accelerator " + quoted + " has no key after its modifiers");
      out.mods = GdkModifierType(out.mods | *mask);
      continue;
    }
    if (!last) return fail("`" + std::string(token) + "` is not a modifier, in the accelerator " + quoted);
    // Split parts never contain '+', so "+" arrives only from the trailing "++" case. key() would
    // not recognise it, hence the direct mapping.
    auto value = token == "+" ? std::optional<guint>(GDK_KEY_plus) : key(token);
    if (!value) return fail("unknown key `" + std::string(token) + "` in the accelerator " + quoted);
    out.key = *value;
  }
  return out;
}

}  // namespace tavro::services::menu
