#pragma once
// An HTTP/1.1 server on 127.0.0.1 for the updater's client tests, plain or over TLS: one
// scripted answer per path, every request recorded. Each connection is served once and closed.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "tls_stream.h"

namespace tavro::services::updater::testing {

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool content_length = true;
  size_t drop_after = std::string::npos;  // close the connection after this many body bytes
  std::chrono::milliseconds delay_head{0};
  std::chrono::milliseconds delay_body{0};  // before the body, after the head
  size_t piece = 0;                         // the body in writes of this many bytes
  std::chrono::milliseconds pause{0};       // between two pieces
  // Before piece i is written; after it, once the client's system has taken every byte.
  std::function<void(size_t i)> before_piece, after_piece;
  std::vector<size_t> pieces;  // in place of `piece`: the sizes, in order
};

class LoopbackServer {
 public:
  explicit LoopbackServer(SslContext tls = nullptr) : tls_(std::move(tls)) {}

  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(listener_.port()) + path;
  }
  void route(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(answer);
  }
  // The raw head of every request, in arrival order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void answer(int fd) {
    ServerStream client(fd, tls_);
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && client.read(&c, 1) == 1) head += c;
    if (head.empty()) return;  // the client gave up, as during a refused handshake
    std::string path = head.substr(head.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    Answer a;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
      auto it = routes_.find(path.substr(0, path.find('?')));
      if (it != routes_.end()) a = it->second;
      else a = Answer{.status = 404, .body = "not found"};
    }
    std::this_thread::sleep_for(a.delay_head);
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
    for (const auto& [n, v] : a.headers) out += n + ": " + v + "\r\n";
    if (a.content_length) out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    out += "\r\n";
    client.write_all(out.data(), out.size());
    std::this_thread::sleep_for(a.delay_body);
    std::string body = a.body.substr(0, a.drop_after);
    std::vector<size_t> pieces = a.pieces;
    if (pieces.empty())
      for (size_t at = 0, piece = a.piece ? a.piece : std::max<size_t>(body.size(), 1); at < body.size(); at += piece)
        pieces.push_back(std::min(piece, body.size() - at));
    size_t at = 0;
    for (size_t i = 0; i < pieces.size() && at < body.size(); at += pieces[i++]) {
      if (i > 0) std::this_thread::sleep_for(a.pause);
      if (a.before_piece) a.before_piece(i);
      if (!client.write_all(body.data() + at, std::min(pieces[i], body.size() - at))) break;
      if (a.after_piece) {
        acknowledged(client.fd());
        a.after_piece(i);
      }
    }
  }

  // Waits until the peer's system has acknowledged every byte written (a few seconds at most).
  static void acknowledged(int fd) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int queued = 0;
    while (::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
  }

  SslContext tls_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> routes_;
  std::vector<std::string> requests_;
  // Last, so that it stops and joins its threads before what they use goes.
  LoopbackListener listener_{[this](int client) { answer(client); }};
};

}  // namespace tavro::services::updater::testing
