/*
 * Splits the test-hold variable's value at its first blank into a moment and a marker path, and
 * returns a probe that, at that moment alone, creates the marker file and then blocks until the
 * running installations are exiting.
 */
#include "services/updater/test_hold.h"

#include <fcntl.h>

#include <cstdlib>
#include <string>

#include "build_config.h"
#include "support/unique_fd.h"

namespace tavro::services::updater {

InstallProbe test_build_hold(Installations& running) {
  std::string_view variable = build::kUpdateTestHoldVariable;
  if (variable.empty()) return {};
  const char* value = std::getenv(std::string(variable).c_str());
  std::string_view text = value ? value : "";
  const size_t blank = text.find(' ');
  // An unset variable or a value with no blank gives an empty probe, so nothing is held.
  if (blank == std::string_view::npos) return {};
  std::string moment(text.substr(0, blank));
  std::string marker(text.substr(blank + 1));
  return InstallProbe{
      .two_renames = moment == "between-renames",
      .at = [&running, moment, marker](std::string_view now) {
        if (now != moment) return;
        support::UniqueFd created(::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        running.wait_until_exiting();
      },
  };
}

}  // namespace tavro::services::updater
