#pragma once
// An X server of a test's own, optionally with a window manager (openbox) on it: tests that
// grab keys or read what the window manager made of a window must not share a display.
// Header-only; needs Xvfb, and openbox for the window manager.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "webview_harness.h"

namespace tavro::test {

class PrivateDisplay {
 public:
  explicit PrivateDisplay(bool window_manager = false) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    xvfb_ = std::make_unique<Child>(std::vector<std::string>{
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    close(fds[1]);
    std::string number = read_line(fds[0], std::chrono::seconds(20));
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    if (window_manager) start_window_manager();
  }
  ~PrivateDisplay() {
    wm_.reset();
    std::error_code ignored;
    if (!wm_home_.empty()) std::filesystem::remove_all(wm_home_, ignored);
  }
  const std::string& name() const { return name_; }

 private:
  // Its own configuration home, so the user's settings play no part; ready once it has
  // announced itself on the root window.
  void start_window_manager() {
    char made[] = "/tmp/tavro-wm-XXXXXX";
    if (!mkdtemp(made)) throw std::runtime_error("mkdtemp failed");
    wm_home_ = made;
    wm_ = std::make_unique<Child>(std::vector<std::string>{"env", "DISPLAY=" + name_, "HOME=" + wm_home_,
                                                           "XDG_CONFIG_HOME=" + wm_home_, "openbox", "--sm-disable"});
    const std::string probe = "DISPLAY=" + name_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string out;
      if (FILE* p = popen(probe.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
      }
      if (out.find("window id") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("openbox did not manage the display");
  }

  std::unique_ptr<Child> xvfb_, wm_;
  std::string name_, wm_home_;
};

}  // namespace tavro::test
