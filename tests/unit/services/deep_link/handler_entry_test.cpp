/*
 * Tests for the text helpers that build and update the desktop-entry file for a URL-scheme
 * handler. They cover quoting the executable into an Exec value, adding a MIME type to a
 * semicolon-separated list, and updated_handler_entry. That last helper decides from a file's
 * current text whether to write new text, returning nullopt when the file should be left
 * untouched. Expected outputs are compared byte for byte, so key order, separators and blank lines
 * between sections all matter.
 */
#include "services/deep_link/handler_entry.h"

#include <gtest/gtest.h>

namespace tavro::services::deep_link {
namespace {

constexpr char kMime[] = "x-scheme-handler/tavro";
constexpr char kExec[] = "\"/opt/tavro/tavro\" %u";
// The complete text of a newly made entry; several update cases below expect exactly this.
constexpr char kFresh[] =
    "[Desktop Entry]\nType=Application\nName=Tavro\nExec=\"/opt/tavro/tavro\" %u\nTerminal=false\n"
    "MimeType=x-scheme-handler/tavro\nNoDisplay=true\n";

TEST(HandlerEntry, FreshEntryByteForByte) {
  EXPECT_EQ(new_handler_entry("Tavro", kExec, kMime), kFresh);
  EXPECT_EQ(scheme_mime_type("tavro"), kMime);
}

// Escaping has two levels. A quote, backquote, dollar or backslash first gets a backslash, and
// then every backslash is doubled. So /a"b becomes "/a\\"b" and a single backslash becomes four. A
// percent sign is doubled, and a real newline becomes the two characters \n.
TEST(HandlerEntry, ExecQuotesThePathAndEscapesWhatTheLauncherWouldInterpret) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/tavro/tavro", R"("/opt/tavro/tavro" %u)"},
      {"/home/me/My Apps/tavro", R"("/home/me/My Apps/tavro" %u)"},
      {"/a\"b/tavro", R"("/a\\"b/tavro" %u)"},
      {"/a`b/tavro", R"("/a\\`b/tavro" %u)"},
      {"/a$HOME/tavro", R"("/a\\$HOME/tavro" %u)"},
      {"/a\\b/tavro", R"("/a\\\\b/tavro" %u)"},
      {"/100%/tavro", R"("/100%%/tavro" %u)"},
      {"/a\nb/tavro", R"("/a\nb/tavro" %u)"},
  };
  for (const auto& c : cases) EXPECT_EQ(handler_exec_value(c.path), c.exec) << c.path;
}

// A missing type is put first with a trailing ';'. When the list is rewritten, empty items are
// dropped and every item ends with ';'. If the exact type is already present anywhere, the value
// stays byte-identical, empty items included. The prefix x-scheme-handler/tavroo does not count as
// a match.
TEST(HandlerEntry, MimeListEntry) {
  const struct {
    const char* before;  // nullptr: no MimeType key
    bool changed;
    const char* after;
  } cases[] = {
      {nullptr, true, "x-scheme-handler/tavro;"},
      {"", true, "x-scheme-handler/tavro;"},
      {"text/html;", true, "x-scheme-handler/tavro;text/html;"},
      {"text/plain;;text/html", true, "x-scheme-handler/tavro;text/plain;text/html;"},
      {"x-scheme-handler/tavro", false, "x-scheme-handler/tavro"},
      {"text/html;x-scheme-handler/tavro;;", false, "text/html;x-scheme-handler/tavro;;"},
      {"x-scheme-handler/tavroo;", true, "x-scheme-handler/tavro;x-scheme-handler/tavroo;"},
  };
  for (const auto& c : cases) {
    IniSection section{"Desktop Entry", {{"Name", "Tavro"}}};
    if (c.before) section.entries.emplace_back("MimeType", c.before);
    EXPECT_EQ(add_mime_list_entry(section, "MimeType", kMime), c.changed) << (c.before ? c.before : "(none)");
    // ASSERT_NE, because the next line dereferences the result.
    ASSERT_NE(section.first("MimeType"), nullptr);
    EXPECT_EQ(*section.first("MimeType"), c.after);
    // Adding or rewriting MimeType never moves Name from the front of the section.
    EXPECT_EQ(section.entries.front().first, "Name");
  }
}

TEST(HandlerEntry, UpdateOfAnExistingFile) {
  const struct {
    const char* name;
    std::optional<std::string> existing;
    // Text that cannot be parsed is replaced with the fresh entry. Parseable text without a
    // [Desktop Entry] section is left alone.
    std::optional<std::string> written;  // nullopt: left alone
  } cases[] = {
      {"absent", std::nullopt, kFresh},
      {"unchanged", kFresh, std::nullopt},
      {"not INI at all: replaced", "this is not\nan ini file\n", kFresh},
      {"unterminated header: replaced", "[Desktop Entry\nExec=x\n", kFresh},
      {"no [Desktop Entry]: left alone", "[Other]\nExec=old\n", std::nullopt},
      {"empty file: no section, left alone", "", std::nullopt},
      {"MimeType missing our type",
       "[Desktop Entry]\nName=Tavro\nExec=\"/opt/tavro/tavro\" %u\nMimeType=text/html;\n",
       "[Desktop Entry]\nName=Tavro\nExec=\"/opt/tavro/tavro\" %u\nMimeType=x-scheme-handler/tavro;text/html;\n"},
      {"MimeType already lists it among others",
       "[Desktop Entry]\nExec=\"/opt/tavro/tavro\" %u\nMimeType=text/html;x-scheme-handler/tavro;\n", std::nullopt},
      {"Exec moved: replaced in place, order kept, comments and spacing gone",
       "# made by hand\n[Desktop Entry]\nType = Application\nExec=\"/old/tavro\" %u\n; note\nName=Tavro\n"
       "MimeType=x-scheme-handler/tavro\n\n[Desktop Action new]\nExec=other\n",
       "[Desktop Entry]\nType=Application\nExec=\"/opt/tavro/tavro\" %u\nName=Tavro\n"
       "MimeType=x-scheme-handler/tavro\n\n[Desktop Action new]\nExec=other\n"},
      {"Exec missing: appended to the section",
       "[Desktop Entry]\nName=Tavro\nMimeType=x-scheme-handler/tavro\n[Next]\nA=b\n",
       "[Desktop Entry]\nName=Tavro\nMimeType=x-scheme-handler/tavro\nExec=\"/opt/tavro/tavro\" %u\n\n[Next]\nA=b\n"},
      {"Exec repeated: the first decides, the rest go",
       "[Desktop Entry]\nExec=\"/old\" %u\nMimeType=x-scheme-handler/tavro\nExec=\"/opt/tavro/tavro\" %u\n",
       "[Desktop Entry]\nExec=\"/opt/tavro/tavro\" %u\nMimeType=x-scheme-handler/tavro\n"},
  };
  // A rewrite keeps key order and any other sections. It drops comments and spacing around '=',
  // writes a blank line between sections, appends a missing Exec, and keeps only the first of
  // repeated Exec keys.
  for (const auto& c : cases)
    EXPECT_EQ(updated_handler_entry(c.existing, "Tavro", kExec, kMime), c.written) << c.name;
  // The comparison is with the escaped text: an entry holding the raw path is repaired.
  std::string path = "/opt/a$b/tavro";
  std::string raw = "[Desktop Entry]\nExec=\"" + path + "\" %u\nMimeType=x-scheme-handler/tavro\n";
  auto written = updated_handler_entry(raw, "Tavro", handler_exec_value(path), kMime);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "[Desktop Entry]\nExec=\"/opt/a\\\\$b/tavro\" %u\nMimeType=x-scheme-handler/tavro\n");
  // A second pass over the repaired text returns nullopt, so repeated registrations do not rewrite
  // an entry that is already correct.
  EXPECT_FALSE(updated_handler_entry(*written, "Tavro", handler_exec_value(path), kMime));
}

}  // namespace
}  // namespace tavro::services::deep_link
