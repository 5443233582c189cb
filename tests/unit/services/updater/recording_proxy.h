#pragma once
// An HTTP proxy on 127.0.0.1 that records each request's first line and relays it: a
// CONNECT as a tunnel, any other request to the host its absolute URL names.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"

namespace tavro::services::updater::testing {

class RecordingProxy {
 public:
  RecordingProxy() = default;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  // "CONNECT 127.0.0.1:443 HTTP/1.1", "GET http://127.0.0.1:80/x HTTP/1.1", in arrival order.
  std::vector<std::string> request_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void relay(int client) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1) head += c;
    std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    bool tunnel = line.rfind("CONNECT ", 0) == 0;
    std::string target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    if (!tunnel) target = target.substr(target.find("://") + 3);  // host:port/path
    std::string authority = target.substr(0, target.find('/'));
    auto colon = authority.rfind(':');
    int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(std::stoi(authority.substr(colon + 1))));
    ::inet_pton(AF_INET, authority.substr(0, colon).c_str(), &addr.sin_addr);
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      ::close(upstream);
      return;
    }
    if (tunnel) {
      send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    } else {
      // The origin server gets the request in origin form.
      std::string path = target.substr(authority.size());
      send_all(upstream, line.substr(0, line.find(' ') + 1) + path + line.substr(line.rfind(' ')) +
                             head.substr(line.size()));
    }
    pipe(client, upstream);
    ::close(upstream);
  }

  static void pipe(int a, int b) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buf[16384];
    while (::poll(fds, 2, 10000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) return;
        if (!send_all(fds[1 - i].fd, std::string(buf, size_t(n)))) return;
      }
    }
  }

  static bool send_all(int fd, const std::string& s) {
    for (size_t at = 0; at < s.size();) {
      ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  // Last, so that it stops and joins its threads before what they use goes.
  LoopbackListener listener_{[this](int client) {
    relay(client);
    ::close(client);
  }};
};

}  // namespace tavro::services::updater::testing
