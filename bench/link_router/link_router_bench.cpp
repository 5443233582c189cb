// The longest main-loop stall (a timer ticking every 5 ms) while a page navigates:
//   inside:  to a page that stays in the view (the baseline);
//   hand-off: to a public page, handed to the desktop through six launchers that each
//             fail only at the end of their watch time (about 1.5 s in all);
//   hand-off on the main thread: the same launchers run inside the navigation decision,
//             for reference.
// Each round starts from a loaded page and watches the loop for 2 s after the navigation
// begins. Needs a display (or starts its own Xvfb).
//
//   bench_link_router [rounds]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/support/webview_harness.h"
#include "runtime/app.h"
#include "services/opener/launch.h"
#include "shell/link_router.h"
#include "shell/navigation_decision.h"

namespace {

using namespace tavro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uint16_t kPort = 3917;
constexpr auto kWatchWindow = std::chrono::milliseconds(2000);
constexpr auto kSettle = std::chrono::milliseconds(1700);  // lets a worker's hand-off finish

std::string origin() { return "http://localhost:" + std::to_string(kPort); }

// Six launchers that exit with a failure just inside the watch time.
fs::path slow_launchers() {
  fs::path dir = fs::temp_directory_path() / ("tavro-bench-launchers-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const char* name : {"xdg-open", "gio", "gnome-open", "kde-open6", "kde-open5", "kde-open"}) {
    std::ofstream(dir / name) << "#!/bin/sh\necho $0 >> " << (dir / "runs") << "\n/bin/sleep 0.24\nexit 1\n";
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  return dir;
}

// Longest gap between ticks of a 5 ms timer while `duration` passes.
double longest_stall_ms(std::chrono::milliseconds duration, const std::function<void()>& start) {
  struct Ticks {
    Clock::time_point last;
    Clock::duration longest{};
  } ticks{Clock::now(), {}};
  guint timer = g_timeout_add(
      5,
      [](gpointer data) {
        auto* t = static_cast<Ticks*>(data);
        auto now = Clock::now();
        t->longest = std::max(t->longest, now - t->last);
        t->last = now;
        return gboolean(G_SOURCE_CONTINUE);
      },
      &ticks);
  start();
  test::pump_for(duration);
  g_source_remove(timer);
  return std::chrono::duration<double, std::milli>(ticks.longest).count();
}

enum class Mode { Inside, HandOff, HandOffOnMainThread };

std::vector<double> measure(Mode mode, int rounds) {
  runtime::App app(nullptr);
  shell::HandOff sync;
  if (mode == Mode::HandOffOnMainThread)
    sync = [](std::string url) { (void)services::opener::open_with_desktop_handler(url); };
  app.add_service(shell::make_link_router(std::nullopt, std::move(sync)));
  if (Status s = app.setup_services(); !s) throw std::runtime_error(s.error());
  test::BridgeWebView page(app, {});
  g_signal_connect(page.view(), "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
                     return gboolean(shell::handle_policy_decision(*static_cast<runtime::App*>(data), "main",
                                                                   decision, type));
                   }),
                   &app);
  const char* target = mode == Mode::Inside ? "/workspace" : "/pricing";
  std::vector<double> stalls;
  for (int r = 0; r < rounds + 1; ++r) {  // the first round warms up
    if (!page.load(origin() + "/start")) throw std::runtime_error("the start page did not load");
    test::pump_for(std::chrono::milliseconds(200));
    double stall = longest_stall_ms(kWatchWindow, [&] {
      std::string script = std::string("location.href = '") + target + "';";
      webkit_web_view_evaluate_javascript(page.view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
    if (r > 0) stalls.push_back(stall);
    test::pump_for(kSettle);
  }
  return stalls;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Launcher runs recorded since the last call.
int launcher_runs(const fs::path& dir) {
  std::ifstream in(dir / "runs");
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  fs::remove(dir / "runs");
  return lines;
}

void print(const char* name, const std::vector<double>& stalls, int runs) {
  std::printf("%-28s", name);
  for (double s : stalls) std::printf(" %7.1f", s);
  std::printf("   median %7.1f ms, worst %7.1f ms, %d launcher runs\n", median(stalls),
              *std::max_element(stalls.begin(), stalls.end()), runs);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string page = "<!doctype html><meta charset=utf-8><p>page</p>";
  test::LoopbackServer server(kPort, {{"/start", page}, {"/workspace", page}, {"/pricing", page}});
  test::Headless::ensure();
  fs::path launchers = slow_launchers();
  // Only the slow launchers, so a real one on the system never answers first.
  setenv("PATH", launchers.c_str(), 1);

  std::printf("longest main-loop stall per round (ms), 5 ms timer, %d rounds:\n", rounds);
  auto inside = measure(Mode::Inside, rounds);
  print("navigate inside the view", inside, launcher_runs(launchers));
  auto handed = measure(Mode::HandOff, rounds);
  print("public page, hand-off", handed, launcher_runs(launchers));
  auto blocking = measure(Mode::HandOffOnMainThread, rounds);
  print("public page, main thread", blocking, launcher_runs(launchers));
  std::printf("hand-off / inside (medians): %.2f (goal <= 2)\n", median(handed) / median(inside));
  fs::remove_all(launchers);
  return 0;
}
