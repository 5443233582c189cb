#include "shell/engine_library.h"

#include <dlfcn.h>

#include <string>

#include "build_config.h"
#include "support/running_executable.h"

namespace tavro::shell {
namespace {

Error load_failure(const std::string& file) {
  // The loader's reason usually names the file already.
  std::string reason = dlerror();
  if (reason.starts_with(file + ": ")) reason.erase(0, file.size() + 2);
  return fail("failed to load " + file + ": " + reason);
}

void preload_self_binding_libraries() {
  // One that is missing or cannot load is only a slower start; the engine's own load reports.
  for (const char* name : kSelfBindingLibraries) (void)dlopen(name, RTLD_LAZY | RTLD_LOCAL);
}

}  // namespace

Result<EngineEntry> load_engine() {
  // Beside the file this process runs, wherever it was installed, copied or mounted; not
  // searched for, so no library path can put another engine in its place.
  auto program = support::running_executable();
  if (!program) return fail("failed to find the program's own file: " + program.error());
  std::string file = program->substr(0, program->rfind('/') + 1) + build::kEngineFile;
  preload_self_binding_libraries();
  // Lazy and global, as the libraries were when the program linked them directly.
  void* library = dlopen(file.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!library) return load_failure(file);
  void* entry = dlsym(library, kEngineEntry);
  if (!entry) return load_failure(file);
  return reinterpret_cast<EngineEntry>(entry);
}

}  // namespace tavro::shell
