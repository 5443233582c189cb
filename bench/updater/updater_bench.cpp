// A 256 MiB update artifact from a loopback server, over http and over https: the
// updater's download into memory, its progress messages going through a real page channel
// to a real web view, against the curl tool fetching the same file; then its signature
// check against `minisign -V` on the same file; and the download's peak memory above the
// idle figure, as a multiple of the artifact size. Needs a display, curl, minisign, openssl.
//
// The baseline is `curl -o /dev/null`: the client keeps the artifact in memory and writes no
// file, so curl writing nothing is the like-for-like transfer. curl writing to a file (under
// /dev/shm) also pays for a file system and is printed for reference only.
//
// The page channel's own cost is printed apart: as many Progress messages as the https
// download sends, with no network, as CPU time per message on the sending thread and on the
// main thread, and the time until the page had them all.
//
//   bench_updater [rounds]     prints each round, the medians and the ratios
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/unit/services/updater/test_certificates.h"
#include "../common/bench_view.h"
#include "bridge/assets/asset_scheme.h"
#include "bridge/bridge.h"
#include "bridge/page_bridge.h"
#include "bridge/page_channel.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "runtime/window.h"
#include "services/channel/channel_service.h"
#include "services/updater/minisign.h"
#include "services/updater/progress_relay.h"
#include "services/updater/update_download.h"
#include "support/gobject.h"

namespace {

using namespace tavro;
using namespace tavro::services::updater;
using Clock = std::chrono::steady_clock;

constexpr size_t kSize = size_t(256) << 20;

// Counts what a download's channel brings and checks its order: Started first, Progress
// after it, Finished last, then the end.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script>
const report = (text) => window.webkit.messageHandlers.bench.postMessage(text);
window.benchDownload = function () {
  let total = 0, messages = 0, started = false, finished = false, inOrder = true;
  const id = window.__BRIDGE_INTERNALS__.transformCallback(function (m) {
    if (m.end) { report('done:' + total + ':' + messages + ':' + (inOrder && finished && m.index === messages)); return; }
    messages++;
    const e = m.message;
    if (finished) inOrder = false;
    if (e.event === 'Started') { if (started) inOrder = false; started = true; }
    else if (e.event === 'Progress') { if (!started) inOrder = false; total += e.data.chunkLength; }
    else if (e.event === 'Finished') finished = true;
    else inOrder = false;
  });
  report('ready:' + id);
};
report('loaded');
</script>)HTML";

// Serves one file to every connection: plainly straight from the page cache, over TLS in
// 1 MiB reads, so the server never holds a copy of the artifact in this process.
class FileServer {
 public:
  FileServer(std::string path, services::updater::testing::SslContext tls) : path_(std::move(path)), tls_(std::move(tls)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  std::string url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/artifact";
  }

 private:
  void serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) std::thread([this, c] { answer(c); }).detach();
    }
  }
  void answer(int fd) {
    services::updater::testing::ServerStream client(fd, tls_);
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      long n = client.read(buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, size_t(n));
    }
    int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(file, &st);
    std::string out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(st.st_size) +
                      "\r\nConnection: close\r\n\r\n";
    client.write_all(out.data(), out.size());
    off_t offset = 0;
    if (client.tls()) {
      std::vector<char> block(1 << 20);
      for (ssize_t n; (n = ::pread(file, block.data(), block.size(), offset)) > 0; offset += n)
        if (!client.write_all(block.data(), size_t(n))) break;
    } else {
      while (offset < st.st_size)
        if (::sendfile(fd, file, &offset, size_t(st.st_size - offset)) <= 0) break;
    }
    ::close(file);
  }
  std::string path_;
  services::updater::testing::SslContext tls_;
  int fd_ = -1;
  uint16_t port_ = 0;
};

// What the page reports, handed from the main thread to the thread that runs the bench.
class Mailbox {
 public:
  void put(std::string text) {
    std::lock_guard lock(mutex_);
    texts_.push_back(std::move(text));
    ready_.notify_one();
  }
  std::string take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !texts_.empty(); });
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    return text;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> texts_;
};

struct Page {
  pthread_t main_thread{};
  runtime::App* app = nullptr;
  std::shared_ptr<bridge::PageBridge> bridge;
  std::shared_ptr<runtime::WebView> view;
  Mailbox mailbox;
};

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GObj<GInputStream> stream(adopt_ref, g_memory_input_stream_new_from_data(kPage, gssize(strlen(kPage)), nullptr));
  webkit_uri_scheme_request_finish(request, stream.get(), gint64(strlen(kPage)), "text/html");
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
  static_cast<Page*>(data)->mailbox.put(text.get());
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return -1;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int shell(const std::string& command) { return std::system(command.c_str()); }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Timing {
  double download = 0;  // until download_update returned with every byte
  double page = 0;      // until the page had every message and the end
  std::string messages;  // how many the page had
};

// One download as the download command runs it, its progress through a page channel.
Timing download_through_page(Page& page, const PendingUpdate& update, const BuildFacts& build,
                             ArtifactBytes& bytes) {
  runtime::post_to_main([&page] { (void)page.view->evaluate_script("benchDownload()"); });
  std::string ready = page.mailbox.take();
  auto id = bridge::CallbackId(std::stoul(ready.substr(ready.find(':') + 1)));
  Timing t;
  auto start = Clock::now();
  {
    ProgressRelay relay(bridge::PageChannel(id, page.bridge->channel_peer(*page.app, page.view)));
    auto got = download_update(update, build, [&](std::string event) { relay.send(std::move(event)); });
    t.download = since(start);
    if (!got || got->size() != kSize) {
      std::fprintf(stderr, "download failed: %s\n", got ? "short" : got.error().c_str());
      std::exit(1);
    }
    bytes = std::move(*got);
  }  // the channel's end message, once the relay has sent the rest
  std::string done = page.mailbox.take();
  t.page = since(start);
  std::string expected = "done:" + std::to_string(kSize) + ":";
  if (done.rfind(expected, 0) != 0 || !done.ends_with(":true")) {
    std::fprintf(stderr, "the page saw %s\n", done.c_str());
    std::exit(1);
  }
  t.messages = done.substr(expected.size(), done.rfind(':') - expected.size());
  return t;
}

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Started, a Progress for each 16 KiB of the artifact (one TLS record each), Finished: the
// messages of the https download, sent from this thread without any network.
void progress_alone(Page& page, int rounds) {
  constexpr size_t kRecord = 16384, kReads = kSize / kRecord, kMessages = kReads + 2;
  clockid_t main_clock{};
  pthread_getcpuclockid(page.main_thread, &main_clock);
  std::vector<double> sender, main_thread, page_done;
  for (int i = 0; i < rounds; ++i) {
    runtime::post_to_main([&page] { (void)page.view->evaluate_script("benchDownload()"); });
    std::string ready = page.mailbox.take();
    auto id = bridge::CallbackId(std::stoul(ready.substr(ready.find(':') + 1)));
    auto start = Clock::now();
    double own = cpu_seconds(CLOCK_THREAD_CPUTIME_ID), main_before = cpu_seconds(main_clock);
    {
      ProgressRelay relay(bridge::PageChannel(id, page.bridge->channel_peer(*page.app, page.view)));
      auto send = [&](std::string event) { relay.send(std::move(event)); };
      send(started_event(kSize));
      for (size_t r = 0; r < kReads; ++r) send(progress_event(kRecord));
      send(finished_event());
      sender.push_back(cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - own);
    }
    std::string done = page.mailbox.take();
    page_done.push_back(since(start));
    main_thread.push_back(cpu_seconds(main_clock) - main_before);
    if (done != "done:" + std::to_string(kSize) + ":" + std::to_string(kMessages) + ":true") {
      std::fprintf(stderr, "the page saw %s\n", done.c_str());
      std::exit(1);
    }
    std::printf("page channel alone round %d: %zu messages, sender %.2f us CPU each, main thread %.2f us CPU each, "
                "page had them all at %.3f s\n",
                i + 1, kMessages, sender.back() * 1e6 / kMessages, main_thread.back() * 1e6 / kMessages,
                page_done.back());
  }
  std::printf("page channel alone: %zu messages, sender %.2f us CPU each, main thread %.2f us CPU each, page had them "
              "all at %.3f s\n",
              kMessages, median(sender) * 1e6 / kMessages, median(main_thread) * 1e6 / kMessages, median(page_done));
}

void run(Page& page, int rounds) {
  page.mailbox.take();  // "loaded"
  const auto& certs = services::updater::testing::TestCertificates::get();
  char dir_template[] = "/tmp/tavro-bench-updater-XXXXXX";
  std::string dir = ::mkdtemp(dir_template);
  std::string file = dir + "/artifact";
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < kSize / block.size(); ++i) {
      randombytes_buf(block.data(), block.size());
      out.write(block.data(), std::streamsize(block.size()));
    }
  }
  if (shell("cd " + dir + " && minisign -G -W -f -p key.pub -s key.sec >/dev/null && "
            "minisign -S -s key.sec -m artifact -t 'version:1.0.4' >/dev/null") != 0) {
    std::fprintf(stderr, "minisign is needed\n");
    std::exit(1);
  }
  FileServer plain(file, nullptr), tls(file, certs.local);
  BuildFacts build{.user_agent = "tavro-updater/bench", .extra_ca_file = certs.trusted_ca};
  PendingUpdate over_http{.download_url = *support::Url::parse(plain.url())};
  over_http.request.allow_insecure_transport = true;
  PendingUpdate over_https{.download_url = *support::Url::parse(tls.url())};

  // Memory first, while nothing else of size has been allocated.
  ArtifactBytes bytes;
  long idle = status_kib("VmRSS:");
  download_through_page(page, over_https, build, bytes);
  long peak = status_kib("VmHWM:");
  std::printf("memory (https, through the page): idle %ld KiB, peak %ld KiB, peak above idle %.3f x the artifact "
              "(goal <= 1.1)\n",
              idle, peak, double(peak - idle) * 1024 / double(kSize));

  progress_alone(page, rounds);

  std::printf("baseline: curl -o /dev/null (the client keeps the artifact in memory and writes no file); "
              "curl to a file under /dev/shm for reference\n");
  const std::string curl = "curl -s --cacert " + certs.trusted_ca;
  for (const auto* update : {&over_http, &over_https}) {
    std::string url = update->download_url.href(), scheme = update->download_url.scheme();
    std::vector<double> client, page_done, to_null, to_file;
    for (int i = 0; i < rounds; ++i) {
      bytes.clear();
      bytes.shrink_to_fit();
      Timing t = download_through_page(page, *update, build, bytes);
      client.push_back(t.download);
      page_done.push_back(t.page);
      auto start = Clock::now();
      shell(curl + " -o /dev/null " + url);
      to_null.push_back(since(start));
      start = Clock::now();
      shell(curl + " -o /dev/shm/tavro-bench-artifact " + url);
      to_file.push_back(since(start));
      shell("rm -f /dev/shm/tavro-bench-artifact");
      std::printf("%-5s round %d: client %.3f s (page had every message at %.3f s, %s of them), curl -o /dev/null "
                  "%.3f s, curl to a file %.3f s\n",
                  scheme.c_str(), i + 1, t.download, t.page, t.messages.c_str(), to_null.back(), to_file.back());
    }
    double base = median(to_null);
    std::printf("download over %s: client %.3f s, page done %.3f s, curl -o /dev/null %.3f s: ratio %.3f (page done "
                "%.3f), goal <= 1.1; curl to a file %.3f s: ratio %.3f\n",
                scheme.c_str(), median(client), median(page_done), base, median(client) / base,
                median(page_done) / base, median(to_file), median(client) / median(to_file));
  }

  std::string pub = dir + "/key.pub", sig = dir + "/artifact.minisig";
  auto b64 = [](const std::string& text) {
    std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
  };
  std::string pub_b64 = b64(read_text(pub)), sig_b64 = b64(read_text(sig));
  std::vector<double> verify, tool;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (!verify_update_signature(bytes, sig_b64, pub_b64, "1.0.4", true)) std::abort();
    verify.push_back(since(start));
    start = Clock::now();
    if (shell("minisign -V -q -p " + pub + " -m " + file + " -x " + sig) != 0) std::abort();
    tool.push_back(since(start));
    std::printf("verify round %d: client %.3f s, minisign %.3f s\n", i + 1, verify.back(), tool.back());
  }
  std::printf("verify: client %.3f s, minisign -V %.3f s, ratio %.3f (goal <= 1.0)\n", median(verify), median(tool),
              median(verify) / median(tool));
  shell("rm -rf " + dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  runtime::init_main_thread();
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  auto built = context::build_builtin_context(bridge::make_embedded_asset_table());
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  runtime::App app(std::make_shared<const context::BuiltInContext>(std::move(built).value()));
  Page page{.main_thread = pthread_self(), .app = &app};
  auto page_bridge = bridge::make_page_bridge();
  if (!page_bridge) return 1;
  page.bridge = *page_bridge;
  if (auto s = app.add_and_setup_service(services::make_channel_service(page.bridge)); !s) return 1;
  bridge::install_bridge(app, page.bridge);

  GObj<WebKitWebContext> context(adopt_ref, webkit_web_context_new());
  app.web_context_created(context.get());
  webkit_web_context_register_uri_scheme(context.get(), "bench", serve_page, nullptr, nullptr);
  auto [window, webkit, view] = tavro::bench::open_bench_view(app, context.get(), G_CALLBACK(on_message), &page);
  page.view = view;

  GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  std::thread runner([&] {
    run(page, rounds);
    runtime::post_to_main([&] { g_main_loop_quit(loop.get()); });
  });
  webkit_web_view_load_uri(webkit, "bench://localhost/page.html");
  gtk_widget_show_all(window);
  g_main_loop_run(loop.get());
  runner.join();
  gtk_widget_destroy(window);
  return 0;
}
