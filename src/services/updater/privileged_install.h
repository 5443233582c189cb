#pragma once
// Running the system's package tool with administrator rights: pkexec, else a password
// asked with zenity or kdialog and fed to sudo, else plain sudo.
#include <string>

#include "support/result.h"

namespace tavro::services::updater {

Status run_privileged_install(const std::string& tool, const std::string& option, const std::string& package_path);

}  // namespace tavro::services::updater
