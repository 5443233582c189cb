/*
 * Builds the document-start script that defines the OS facts object on window. The architecture is
 * fixed at compile time from the target macros, and the version is passed in.
 */
#include "services/os/os_facts_script.h"

#include "bridge/json_text.h"
#include "support/json.h"

namespace tavro::services::os {

// Only the listed targets are named; 32-bit RISC-V and every other target give "unknown".
std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

std::string os_facts_script(std::string_view version) {
  // Built from values, so a version read from a file can never end the string early.
  Json facts;
  facts["eol"] = "\n";
  facts["os_type"] = "linux";
  facts["platform"] = "linux";
  facts["family"] = "unix";
  facts["version"] = std::string(version);
  facts["arch"] = std::string(build_arch());
  facts["exe_extension"] = "";
  // The property is defined with a value only, so by JavaScript defaults it is neither writable,
  // enumerable nor configurable.
  return "Object.defineProperty(window, \"__BRIDGE_OS_PLUGIN_INTERNALS__\", {\n  value: " +
         bridge::dump_json(facts) + ",\n});\n";
}

}  // namespace tavro::services::os
