#pragma once
// The server side of TLS over an accepted socket, for the updater's loopback servers: a
// context from a certificate and key file, and a stream that reads and writes plainly when
// no context is given.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavro::services::updater::testing {

using SslContext = std::shared_ptr<SSL_CTX>;

inline SslContext make_server_context(const std::string& cert_file, const std::string& key_file) {
  // The library writes to the socket without MSG_NOSIGNAL: a client that hangs up on a
  // certificate it refuses must not end the test run with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  SslContext ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("cannot load " + cert_file);
  return ctx;
}

// One accepted connection; owns the socket.
class ServerStream {
 public:
  ServerStream(int fd, const SslContext& ctx) : fd_(fd) {
    if (!ctx) return;
    ssl_ = SSL_new(ctx.get());
    SSL_set_fd(ssl_, fd_);
    // A client that refuses the certificate hangs up here; reads and writes then fail.
    if (SSL_accept(ssl_) != 1) {
      ERR_clear_error();
      SSL_free(ssl_);
      ssl_ = nullptr;
      broken_ = true;
    }
  }
  ServerStream(const ServerStream&) = delete;
  ServerStream& operator=(const ServerStream&) = delete;
  ~ServerStream() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }

  long read(char* buf, size_t size) {
    if (broken_) return -1;
    if (ssl_) return SSL_read(ssl_, buf, int(size));
    return ::read(fd_, buf, size);
  }

  bool write_all(const char* data, size_t size) {
    if (broken_) return false;
    for (size_t at = 0; at < size;) {
      long n = ssl_ ? SSL_write(ssl_, data + at, int(size - at)) : ::send(fd_, data + at, size - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }

  int fd() const { return fd_; }
  bool tls() const { return ssl_ != nullptr; }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool broken_ = false;
};

}  // namespace tavro::services::updater::testing
