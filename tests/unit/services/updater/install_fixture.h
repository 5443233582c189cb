#pragma once
// Scratch directories, archives and fake desktop tools for the installation tests.
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavro::services::updater::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& content, mode_t mode = 0644) {
  std::ofstream(p, std::ios::binary) << content;
  ::chmod(p.c_str(), mode);
}

inline mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

inline std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Runs `body` in a child process, as another run of the client; its wait status.
template <class Body>
int in_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  return status;
}

// Returns once `file` exists, or false after a limit meant for a loaded machine.
inline bool wait_for_file(const fs::path& file) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct TarEntry {
  std::string path;
  std::string content;
  mode_t mode = 0644;
  unsigned type = AE_IFREG;
  std::string link_target;
};

// A gzip-compressed tar archive of the entries.
inline std::vector<uint8_t> tar_gz(const std::vector<TarEntry>& entries) {
  std::vector<uint8_t> out(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link_target.c_str());
    archive_entry_set_size(entry, e.type == AE_IFREG ? la_int64_t(e.content.size()) : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// A private directory tree, with TMPDIR, XDG_CACHE_HOME and PATH pointing into it while
// the object lives.
struct Scratch {
  fs::path root;
  fs::path tmp, cache, app, bin;
  std::optional<std::string> saved_tmp, saved_cache, saved_path;

  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tavro-updater-test-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    tmp = root / "tmp", cache = root / "cache", app = root / "app", bin = root / "bin";
    for (const auto& d : {tmp, cache, app, bin}) fs::create_directories(d);
    saved_tmp = env("TMPDIR"), saved_cache = env("XDG_CACHE_HOME"), saved_path = env("PATH");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  ~Scratch() {
    restore("TMPDIR", saved_tmp);
    restore("XDG_CACHE_HOME", saved_cache);
    restore("PATH", saved_path);
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
  }
  static std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }

  // A tool on PATH that records its arguments (one per line) and standard input, then
  // exits with `status` after printing `output`.
  void tool(const std::string& name, int status, const std::string& output = "") {
    write_file(bin / name,
               "#!/bin/sh\n"
               "log=\"" + (root / "calls").string() + "\"\n"
               "echo \"== " + name + "\" >> \"$log\"\n"
               "for a in \"$@\"; do echo \"arg: $a\" >> \"$log\"; done\n"
               "if [ \"" + name + "\" = sudo ] && [ \"$1\" = -S ]; then echo \"stdin: $(/bin/cat)\" >> \"$log\"; fi\n"
               "printf '%s' '" + output + "'\n"
               "exit " + std::to_string(status) + "\n",
               0755);
  }
  std::string calls() const { return read_file(root / "calls"); }
  // Entries left in the candidate parents of a working directory.
  size_t leftovers() const {
    size_t n = 0;
    for (const auto& d : {tmp, cache})
      for ([[maybe_unused]] auto& e : fs::directory_iterator(d)) ++n;
    return n;
  }
};

}  // namespace tavro::services::updater::testing
