/*
 * Checks how launcher_chain orders the programs it would try for opening a target, how
 * windows_target turns a Linux path into one a Windows program can open, how is_wsl judges the
 * kernel and container probes, and how command_line quotes a launcher. Each test walks a table of
 * cases through one function and compares the whole result. Any change to the order, arguments or
 * environment of a launcher therefore shows up as a failed case.
 */
#include "services/opener/launcher_chain.h"

#include <gtest/gtest.h>

namespace tavro::services::opener {
namespace {

using Args = std::vector<std::string>;

// Without a WSL environment the chain holds exactly six launchers. Three take the target as a
// plain argument, and the three kde-open variants take it after "--". A target that starts with a
// dash would be read as an option by the first three, so they get it with "./" in front ("-rf"
// becomes "./-rf"). The last three get it unchanged because "--" already ends option parsing. A
// dash inside a path ("/home/u/a-b") and the empty string stay as they are.
TEST(LauncherChain, OrderAndTheDashRule) {
  const struct {
    const char* target;
    const char* safe;
  } cases[] = {
      {"https://example.com/a?b#c", "https://example.com/a?b#c"},
      {"-rf", "./-rf"},
      {"--help", "./--help"},
      {"/home/u/a-b", "/home/u/a-b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto chain = launcher_chain(c.target, std::nullopt);
    ASSERT_EQ(chain.size(), 6u);
    EXPECT_EQ(chain[0].program, "xdg-open");
    EXPECT_EQ(chain[0].args, Args{c.safe});
    EXPECT_EQ(chain[1].program, "gio");
    EXPECT_EQ(chain[1].args, (Args{"open", c.safe}));
    EXPECT_EQ(chain[2].program, "gnome-open");
    EXPECT_EQ(chain[2].args, Args{c.safe});
    // The kde-open variants come in this fixed order, numbered names before the bare one.
    const char* kde[] = {"kde-open6", "kde-open5", "kde-open"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(chain[3 + i].program, kde[i]);
      EXPECT_EQ(chain[3 + i].args, (Args{"--", c.target})) << "after --, unchanged";
    }
    // The plain chain sets no extra environment on any launcher; only the WSL case below adds any.
    for (const auto& l : chain) EXPECT_TRUE(l.env.empty()) << l.program;
  }
}

// With a WSL environment a seventh launcher, powershell.exe, goes in front, and the plain chain
// follows it. The target travels as LAUNCH_TARGET in that launcher's environment, in its
// windows_target form. WSLENV names LAUNCH_TARGET so the variable is passed into the Windows
// process. An existing non-empty WSLENV is kept after it ("PATH/l:HOME" becomes
// "LAUNCH_TARGET:PATH/l:HOME"); an empty or absent one gives just "LAUNCH_TARGET".
TEST(LauncherChain, WslLauncherComesFirstWithTheTargetInItsEnvironment) {
  const struct {
    std::optional<std::string> distro, wslenv;
    const char* target;
    Args env;
  } cases[] = {
      {"Ubuntu", std::nullopt, "/home/u/My File.txt",
       {"LAUNCH_TARGET=\\\\wsl$\\Ubuntu\\home\\u\\My File.txt", "WSLENV=LAUNCH_TARGET"}},
      {"Ubuntu", "", "https://example.com/?a=1&b=2", {"LAUNCH_TARGET=https://example.com/?a=1&b=2", "WSLENV=LAUNCH_TARGET"}},
      {std::nullopt, "PATH/l:HOME", "/mnt/d/x", {"LAUNCH_TARGET=D:\\x", "WSLENV=LAUNCH_TARGET:PATH/l:HOME"}},
  };
  for (const auto& c : cases) {
    auto chain = launcher_chain(c.target, WslEnvironment{c.distro, c.wslenv});
    ASSERT_EQ(chain.size(), 7u);
    EXPECT_EQ(chain[0].program, "powershell.exe");
    ASSERT_EQ(chain[0].args.size(), 4u);
    // The first three arguments are fixed switches, and the fourth is the script text itself.
    EXPECT_EQ(Args(chain[0].args.begin(), chain[0].args.begin() + 3), (Args{"-NoProfile", "-NonInteractive", "-Command"}));
    // The target is data in the environment, never part of the script text.
    EXPECT_EQ(chain[0].args[3].find(c.target), std::string::npos);
    // The script must set ErrorActionPreference to Stop, so that a failing PowerShell command ends
    // the script instead of letting it go on.
    EXPECT_NE(chain[0].args[3].find("$ErrorActionPreference = 'Stop'"), std::string::npos);
    EXPECT_EQ(chain[0].env, c.env);
    EXPECT_EQ(chain[1].program, "xdg-open");
  }
}

// Only absolute paths are rewritten. A /mnt/<one letter> prefix becomes that drive letter in upper
// case, with backslashes ("/mnt/z/Users/a b/f.txt" gives "Z:\Users\a b\f.txt", "/mnt/c" gives
// "C:\"), and this needs no distro. Any other absolute path, including /mnt/cd and /mnt/1, goes
// under \\wsl$\<distro>, but only when a non-empty distro is given. URLs, relative paths, empty
// text and a path holding bytes that are not text all come back unchanged.
TEST(LauncherChain, WindowsTargets) {
  const std::optional<std::string_view> ubuntu = "Ubuntu", none, empty = "";
  const struct {
    const char* target;
    std::optional<std::string_view> distro;
    const char* expected;
  } cases[] = {
      {"/mnt/c", ubuntu, "C:\\"},
      {"/mnt/c/", ubuntu, "C:\\"},
      {"/mnt/z/Users/a b/f.txt", ubuntu, "Z:\\Users\\a b\\f.txt"},
      {"/mnt/C/x", none, "C:\\x"},
      {"/mnt/cd/x", ubuntu, "\\\\wsl$\\Ubuntu\\mnt\\cd\\x"},
      {"/mnt/1/x", ubuntu, "\\\\wsl$\\Ubuntu\\mnt\\1\\x"},
      {"/home/u/f", ubuntu, "\\\\wsl$\\Ubuntu\\home\\u\\f"},
      {"/home/u/f", none, "/home/u/f"},
      {"/home/u/f", empty, "/home/u/f"},
      {"https://example.com/a/b", ubuntu, "https://example.com/a/b"},
      {"relative/path", ubuntu, "relative/path"},
      {"", ubuntu, ""},
      {"/home/\xff/f", ubuntu, "/home/\xff/f"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_target(c.target, c.distro), c.expected) << c.target;
}

// A marker word in either kernel text counts, whatever its letter case. A set third field, or a
// cgroup line with a docker path, marks a container on the same kernel and makes the answer false.
TEST(LauncherChain, WslDetection) {
  const struct {
    WslProbe probe;
    bool wsl;
  } cases[] = {
      {{"5.15.153.1-microsoft-standard-WSL2\n", "Linux version 5.15", false, "0::/\n"}, true},
      {{"4.4.0-19041-Microsoft\n", "", false, ""}, true},
      {{"6.1.0-18-amd64\n", "Linux version 6.1.0 (gcc MICROSOFT build)\n", false, ""}, true},
      {{"6.1.0-18-amd64\n", "Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org)\n", false, ""}, false},
      // Docker Desktop runs on the same kernel: not WSL.
      {{"5.15.153.1-microsoft-standard-WSL2\n", "", true, ""}, false},
      {{"5.15.153.1-microsoft-standard-WSL2\n", "", false, "0::/docker/3f2a\n"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_wsl(c.probe), c.wsl) << c.probe.osrelease << c.probe.version;
}

// Each part is wrapped in double quotes, and any quotes inside it are backslash-escaped, so a part
// with spaces or quotes reads back as a single argument.
TEST(LauncherChain, CommandLineQuotesEachPart) {
  EXPECT_EQ(command_line(Launcher{"gio", {"open", "https://x/\"q\" a"}, {}}), R"("gio" "open" "https://x/\"q\" a")");
}

}  // namespace
}  // namespace tavro::services::opener
