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

// Libraries under the web engine that bind thousands of symbols to themselves: the speech
// voice 31,000, the JavaScript engine 4,900, then GL dispatch, SQLite and libyuv. The loader
// looks each symbol up through every library loaded before the one that asks; among the
// engine's 170 that took a fifth of the start. Loaded first, each on its own, the lookups end
// at once. Local, so every symbol still binds where it would have.
constexpr const char* kSelfBindingLibraries[] = {
    "libflite_cmu_time_awb.so.1", "libjavascriptcoregtk-4.1.so.0", "libepoxy.so.0", "libsqlite3.so.0", "libyuv.so.0",
};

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
