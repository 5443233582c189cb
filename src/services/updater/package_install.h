#pragma once
// Installing a release through the system's package tool (deb and rpm builds), and the
// choice between that and replacing the program file.
#include <cstdint>
#include <filesystem>
#include <span>

#include "services/app/bundle_kind.h"
#include "services/updater/installations.h"
#include "support/result.h"

namespace tavro::services::updater {

enum class PackageKind { Deb, Rpm };

// The package's own magic: "!<arch>\ndebian-binary" or ED AB EE DB.
bool is_package_of_kind(std::span<const uint8_t> bytes, PackageKind kind);

// Writes a new file readable by its owner alone; false when anything is in the way already.
bool write_package_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

Status install_system_package(std::span<const uint8_t> artifact, PackageKind kind,
                              const std::filesystem::path& program_file, Installations& running = installations());

// deb and rpm builds through their package tool, every other build in place. One
// installation at a time per process.
Status install_update(std::span<const uint8_t> artifact, const std::filesystem::path& program_file, BundleKind kind);

}  // namespace tavro::services::updater
