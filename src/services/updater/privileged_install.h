#pragma once
// Running the system's package tool with administrator rights: pkexec, else a password
// asked with zenity or kdialog and fed to sudo, else plain sudo. Each tool and dialog is
// started through `running`, so an exit waits for the tools and closes the dialog.
#include <string>

#include "services/updater/installations.h"
#include "support/result.h"

namespace tavro::services::updater {

Status run_privileged_install(const std::string& tool, const std::string& option, const std::string& package_path,
                              Installations& running = installations());

}  // namespace tavro::services::updater
