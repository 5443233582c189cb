#pragma once
// Server certificates made with the openssl tool once per test run: from an authority the
// client is told to trust, for 127.0.0.1 and for another host name; and from an authority
// nobody trusts, for 127.0.0.1.
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tls_stream.h"

namespace tavro::services::updater::testing {

class TestCertificates {
 public:
  std::string trusted_ca;  // the file the client trusts instead of the system's authorities
  SslContext local;        // trusted authority, 127.0.0.1
  SslContext other_host;   // trusted authority, other.example
  SslContext untrusted;    // unknown authority, 127.0.0.1

  static const TestCertificates& get() {
    static const TestCertificates made;
    return made;
  }

 private:
  TestCertificates() {
    char dir_template[] = "/tmp/tavro-updater-certs-XXXXXX";
    if (!::mkdtemp(dir_template)) throw std::runtime_error("mkdtemp failed");
    dir_ = dir_template;
    authority("trusted");
    authority("unknown");
    trusted_ca = dir_ + "/trusted.pem";
    local = server("local", "trusted", "IP:127.0.0.1");
    other_host = server("other", "trusted", "DNS:other.example");
    untrusted = server("stray", "unknown", "IP:127.0.0.1");
  }
  ~TestCertificates() { run("rm -rf " + dir_); }

  void run(const std::string& command) const {
    if (std::system(("cd " + dir_ + " && " + command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
      throw std::runtime_error("openssl failed: " + command);
  }
  void authority(const std::string& name) const {
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout " + name +
        ".key -out " + name + ".pem -subj '/CN=Tavro Test " + name + " CA'");
  }
  SslContext server(const std::string& name, const std::string& ca, const std::string& alt_name) const {
    std::ofstream(dir_ + "/" + name + ".ext")
        << "subjectAltName=" << alt_name << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key -out " +
        name + ".csr -subj '/CN=" + name + "'");
    run("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca + ".key -CAcreateserial -days 2 -out " +
        name + ".pem -extfile " + name + ".ext");
    return make_server_context(dir_ + "/" + name + ".pem", dir_ + "/" + name + ".key");
  }

  std::string dir_;
};

}  // namespace tavro::services::updater::testing
