/*
 * Runs OS version detection on a detached thread and hands back two shared futures: the release
 * files' answer, which is set first, and the full answer, which prefers lsb_release's.
 * settled_version waits for the full answer until a deadline, then falls back to the release-files
 * answer within that same deadline. When no thread can be started, detection runs on the calling
 * thread before start_version_detection returns, so both futures are already ready.
 */
#include "services/os/version_detection.h"

#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/gobject.h"

namespace tavro::services::os {
namespace {

// Asked for alongside the version; nothing the page sees depends on the answers.
void ask_word_size_and_machine() {
  (void)support::read_child_output({"getconf", "LONG_BIT"});
  (void)support::read_child_output({"uname", "-m"});
}

// The release files' answer is published before lsb_release runs, so a hung lsb_release still
// leaves that answer for settled_version.
void detect(const VersionSources& sources, std::promise<std::string>& release_files,
            std::promise<std::string>& version) {
  std::string from_files = version_from_release_files(sources);
  release_files.set_value(from_files);
  std::optional<std::string> from_lsb;
  if (auto output = sources.lsb_release()) from_lsb = version_from_lsb_release(*output);
  // lsb_release's output counts only when it parses to a known distributor; otherwise the release
  // files' answer is repeated, so `version` gets a value even when lsb_release cannot run.
  version.set_value(from_lsb ? *from_lsb : from_files);
}

}  // namespace

VersionSources system_version_sources(std::string root) {
  return {
      .lsb_release = [] { return support::read_child_output({"lsb_release", "-a"}); },
      .read_file = [root = std::move(root)](std::string_view path) -> std::optional<std::string> {
        char* content = nullptr;
        gsize length = 0;
        // The path is root plus an absolute release path, so root "" reads the system's own /etc
        // and any other root reads the files beneath it.
        if (!g_file_get_contents((root + std::string(path)).c_str(), &content, &length, nullptr))
          return std::nullopt;
        GCharPtr owned(content);
        return std::string(content, length);
      },
  };
}

VersionDetection start_version_detection(VersionSources sources, std::function<void()> after) {
  std::promise<std::string> release_files, version;
  // The futures are taken before the promises move into the thread's closure, because a promise's
  // future can be fetched only once.
  VersionDetection detection{release_files.get_future().share(), version.get_future().share()};
  auto run = [sources = std::move(sources), after = std::move(after)](std::promise<std::string>& files,
                                                                      std::promise<std::string>& full) {
    detect(sources, files, full);
    // `after` runs only once both promises are set, so its work (getconf and uname by default)
    // never delays either answer.
    if (after) after();
  };
  try {
    // The thread is detached, and its closure owns the sources and both promises, so nothing on
    // the caller's stack is used after return.
    std::thread([run, files = std::move(release_files), full = std::move(version)]() mutable {
      run(files, full);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the promises were moved into the lost closure, so start anew here.
    std::promise<std::string> files, full;
    // The futures taken earlier belong to the promises lost with the closure, so they are replaced
    // before the fresh promises are set on this thread.
    detection = {files.get_future().share(), full.get_future().share()};
    run(files, full);
  }
  return detection;
}

VersionDetection start_version_detection() {
  return start_version_detection(system_version_sources(), ask_word_size_and_machine);
}

std::string settled_version(const VersionDetection& detection, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Both waits share one deadline, so the whole call waits at most `bound`: with 200 ms and no
  // full answer by then, the release files' answer gets only the time left, and it is usually
  // ready because it is set first.
  if (detection.version.wait_until(deadline) == std::future_status::ready) return detection.version.get();
  if (detection.release_files.wait_until(deadline) == std::future_status::ready) return detection.release_files.get();
  return kUnknownVersion;
}

}  // namespace tavro::services::os
