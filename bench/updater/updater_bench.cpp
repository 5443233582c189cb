// A 256 MiB update artifact from a loopback HTTP server: the updater's download into memory
// (with its progress messages built) against the curl tool fetching the same file, both
// thrown away (-o /dev/null) and kept (written to a file under /dev/shm), and its signature
// check against `minisign -V` on the same file. Also the download's peak memory above the
// idle figure, as a multiple of the artifact size. Needs curl and minisign on PATH.
//
//   bench_updater [rounds]     prints each round, the medians and the ratios
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "services/updater/minisign.h"
#include "services/updater/update_download.h"

namespace {

using namespace tavro::services::updater;
using Clock = std::chrono::steady_clock;

constexpr size_t kSize = size_t(256) << 20;

// Serves one file to every connection, straight from the page cache, so the server holds
// no copy of it in this process.
class FileServer {
 public:
  explicit FileServer(std::string path) : path_(std::move(path)) {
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
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/artifact"; }

 private:
  void serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::thread([this, c] {
        char buf[4096];
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          head.append(buf, size_t(n));
        }
        int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(file, &st);
        std::string out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(st.st_size) +
                          "\r\nConnection: close\r\n\r\n";
        (void)::write(c, out.data(), out.size());
        off_t offset = 0;
        while (offset < st.st_size)
          if (::sendfile(c, file, &offset, size_t(st.st_size - offset)) <= 0) break;
        ::close(file);
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
      }).detach();
    }
  }
  std::string path_;
  int fd_ = -1;
  uint16_t port_ = 0;
};

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return -1;
}

double seconds_of(const std::function<void()>& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int shell(const std::string& command) { return std::system(command.c_str()); }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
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
    return 1;
  }
  FileServer server(file);

  PendingUpdate update{.download_url = *tavro::support::Url::parse(server.url())};
  update.request.allow_insecure_transport = true;
  BuildFacts build{.user_agent = "tavro-updater/bench"};
  size_t messages = 0;
  auto progress = [&](const tavro::Json& event) { messages += event.dump().size() > 0; };

  // Memory first, while nothing else of size has been allocated.
  long idle = status_kib("VmRSS:");
  std::vector<uint8_t> bytes;
  {
    auto got = download_update(update, build, progress);
    if (!got || got->size() != kSize) {
      std::fprintf(stderr, "download failed: %s\n", got ? "short" : got.error().c_str());
      return 1;
    }
    bytes = std::move(*got);
  }
  long peak = status_kib("VmHWM:");
  double over = double(peak - idle) * 1024 / double(kSize);
  std::printf("memory: idle %ld KiB, peak %ld KiB, peak above idle %.3f x the artifact (goal <= 1.1)\n", idle, peak,
              over);

  std::vector<double> client, curl, curl_kept;
  for (int i = 0; i < rounds; ++i) {
    bytes.clear();
    bytes.shrink_to_fit();
    client.push_back(seconds_of([&] {
      auto got = download_update(update, build, progress);
      bytes = std::move(*got);
    }));
    curl.push_back(seconds_of([&] { shell("curl -s -o /dev/null " + server.url()); }));
    curl_kept.push_back(seconds_of([&] { shell("curl -s -o /dev/shm/tavro-bench-artifact " + server.url()); }));
    shell("rm -f /dev/shm/tavro-bench-artifact");
    std::printf("download round %d: client %.3f s, curl to /dev/null %.3f s, curl to a file %.3f s (%zu messages)\n",
                i + 1, client.back(), curl.back(), curl_kept.back(), messages);
  }
  std::printf("download: client %.3f s, curl to /dev/null %.3f s (ratio %.3f), curl to a file %.3f s (ratio %.3f); "
              "goal <= 1.1\n",
              median(client), median(curl), median(client) / median(curl), median(curl_kept),
              median(client) / median(curl_kept));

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
    verify.push_back(seconds_of([&] {
      if (!verify_update_signature(bytes, sig_b64, pub_b64, "1.0.4", true)) std::abort();
    }));
    tool.push_back(seconds_of([&] {
      if (shell("minisign -V -q -p " + pub + " -m " + file + " -x " + sig) != 0) std::abort();
    }));
    std::printf("verify round %d: client %.3f s, minisign %.3f s\n", i + 1, verify.back(), tool.back());
  }
  std::printf("verify: client %.3f s, minisign -V %.3f s, ratio %.3f (goal <= 1.0)\n", median(verify), median(tool),
              median(verify) / median(tool));
  shell("rm -rf " + dir);
  return 0;
}
