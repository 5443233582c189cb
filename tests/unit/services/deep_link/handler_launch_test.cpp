// Handler entries for awkward program paths, checked by the desktop's own tools: the
// validator accepts them and the desktop's launcher runs exactly that file with the URL.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/deep_link/handler_entry.h"
#include "support/gobject.h"

namespace tavro::services::deep_link {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/tavro-handler-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
};

TEST(HandlerEntryLaunch, AwkwardProgramPathsRunExactlyThatProgramWithTheUrl) {
  const char* const folders[] = {"plain", "two words", "quo\"te", "back`tick", "dol$HOME", "back\\slash",
                                 "per%ucent", "semi;colon", "it's"};
  const std::string uri = "tavro://open/x?a=1&b=$HOME";
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    TempDir tmp;
    std::string dir = tmp.path + "/" + folder;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string program = dir + "/tavro";
    std::string record = tmp.path + "/record";
    // $0 is the file the system ran; the arguments follow, each ended by a NUL.
    spit(program, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + record + ".part'\nmv '" + record + ".part' '" +
                      record + "'\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);

    std::string entry = tmp.path + "/tavro-handler.desktop";
    spit(entry, new_handler_entry("Tavro", handler_exec_value(program), scheme_mime_type("tavro")));

    gchar* out = nullptr;
    gint status = -1;
    const gchar* validate[] = {"desktop-file-validate", entry.c_str(), nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(validate), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             &out, nullptr, &status, nullptr))
        << "desktop-file-validate is missing (scripts/install-deps)";
    GCharPtr said(out);
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << said.get() << "\n" << slurp(entry);

    GObj<GDesktopAppInfo> info(adopt_ref, g_desktop_app_info_new_from_filename(entry.c_str()));
    if (!info && std::string_view(folder).find('%') != std::string_view::npos) {
      // GIO looks for the program under the Exec text before it undoes "%%", so it
      // refuses such an entry: nothing runs, and certainly nothing else.
      continue;
    }
    ASSERT_TRUE(info) << slurp(entry);
    GList uris{};
    uris.data = const_cast<char*>(uri.c_str());
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch_uris(G_APP_INFO(info.get()), &uris, nullptr, &error))
        << (error ? error->message : "") << "\n" << slurp(entry);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(record.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string got = slurp(record);
    EXPECT_EQ(got, program + '\0' + uri + '\0') << slurp(entry);
  }
}

}  // namespace
}  // namespace tavro::services::deep_link
