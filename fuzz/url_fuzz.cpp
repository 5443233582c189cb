// libFuzzer target for the URL parser: any bytes parse or fail without crashing, and
// the serialisation of a parsed URL parses back to itself.
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF \
//     -DTAVRO_BENCH=OFF
//   cmake --build build-fuzz --target url_fuzz
//   build-fuzz/fuzz/url_fuzz -max_total_time=300 -max_len=4096 -timeout=5
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/url.h"

using tavro::support::Url;

namespace {

void check_round_trip(const Url& url) {
  auto again = Url::parse(url.href());
  if (!again || again->href() != url.href()) std::abort();
  // Every accessor works on whatever parsed.
  std::string joined = url.protocol() + url.username() + url.password() + url.host() + url.hostname() +
                       url.port() + url.pathname() + url.search() + url.hash() + url.origin();
  if (joined.size() > 16 * url.href().size() + 64) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // A NUL byte splits "base\0input"; without one the whole is parsed without base.
  size_t nul = in.find('\0');
  if (nul == std::string_view::npos) {
    if (auto url = Url::parse(in)) check_round_trip(*url);
    return 0;
  }
  auto base = Url::parse(in.substr(0, nul));
  if (!base) return 0;
  check_round_trip(*base);
  if (auto url = Url::parse(in.substr(nul + 1), &*base)) check_round_trip(*url);
  return 0;
}
