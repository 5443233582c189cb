/*
 * Checks that locale_list turns the locale variables into dash-separated tags, reading them
 * through a lookup so the real environment is never touched. LANGUAGE comes first as a colon list
 * in order; empty entries inside it stay as empty tags, but an empty variable adds nothing.
 * LC_ALL, LC_MESSAGES and LANG follow, with codeset and @modifier dropped and C.UTF-8 reduced to
 * C. A tag already listed is not repeated, and values that are not text are skipped.
 */
#include "services/os/locale_list.h"

#include <gtest/gtest.h>

#include <map>

namespace tavro::services::os {
namespace {

using Env = std::map<std::string, std::string>;
using Tags = std::vector<std::string>;

TEST(LocaleList, FromTheEnvironment) {
  const std::pair<Env, Tags> cases[] = {
      {{{"LANGUAGE", "de_DE:en_US"}, {"LANG", "en_US.UTF-8"}}, {"de-DE", "en-US"}},
      {{{"LANG", "C"}}, {"C"}},
      {{{"LANG", "C.UTF-8"}}, {"C"}},
      {{{"LANG", "POSIX"}}, {"POSIX"}},
      {{}, {}},
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", ""}}, {}},
      {{{"LANGUAGE", ":de"}}, {"", "de"}},
      {{{"LANGUAGE", "de::fr"}}, {"de", "", "fr"}},
      {{{"LANGUAGE", "de:"}, {"LANG", "de_DE"}}, {"de", "", "de-DE"}},
      {{{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "ru_RU.KOI8-R"}, {"LANG", "en_GB"}}, {"ru-RU", "en-GB"}},
      {{{"LC_MESSAGES", "sr_RS@latin"}, {"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}},
      {{{"LANG", "de_DE@euro.x"}}, {"de-DE"}},
      {{{"LANG", "zh_Hant_TW"}}, {"zh-Hant-TW"}},
      // Values that are not Unicode say nothing; the others still count.
      {{{"LANGUAGE", "fr_FR\xff"}, {"LC_ALL", "\xc3\x28"}, {"LANG", "it_IT.UTF-8"}}, {"it-IT"}},
      {{{"LANGUAGE", "pt_BR:pt:en"}, {"LC_ALL", "pt_BR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {"pt-BR", "pt", "en", "en-US"}},
  };
  for (const auto& [env, expected] : cases) {
    // The lookup answers only from the case's map, so an unset variable and an empty one are
    // different cases.
    auto lookup = [&vars = env](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    std::string shown;
    for (const auto& [k, v] : env) shown += k + "=" + v + " ";
    EXPECT_EQ(locale_list(lookup), expected) << shown;
  }
}

}  // namespace
}  // namespace tavro::services::os
