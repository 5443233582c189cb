#pragma once
// A test build can hold an installation at one moment, for a test to end the client there.
// The build names an environment variable (a release build names none, and so never
// holds); its value is the moment (one of InstallProbe's) and, after a blank, a file that
// the installation creates when it gets there. It then waits until the client is on its way
// out. At "between-renames" the installation swaps by two renames.
#include "services/updater/appimage_install.h"

namespace tavro::services::updater {

InstallProbe test_build_hold(Installations& running);

}  // namespace tavro::services::updater
