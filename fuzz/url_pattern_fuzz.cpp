// libFuzzer target for URL patterns: any bytes compile or fail, and a compiled
// pattern tests and matches URLs, without crashing or hanging.
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF \
//     -DTAVRO_BENCH=OFF
//   cmake --build build-fuzz --target url_pattern_fuzz
//   build-fuzz/fuzz/url_pattern_fuzz -max_total_time=300 -max_len=1024 -timeout=5
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/url_pattern.h"

using namespace tavro::support;

namespace {

void exercise(const UrlPattern& pattern, std::string_view url_text) {
  bool tested = pattern.test(url_text);
  auto result = pattern.exec(url_text);
  if (tested != result.has_value()) std::abort();
  for (const char* fixed : {"https://tavro.app/", "http://localhost:3000/a/b?c#d", "data:text/plain,x"})
    (void)pattern.test(fixed);
  UrlPatternInit init;
  init.pathname = std::string(url_text);
  init.hostname = std::string(url_text);
  (void)pattern.exec(init);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // "pattern\0url": the pattern text, then a URL to test against it.
  size_t nul = in.find('\0');
  std::string_view text = in.substr(0, nul);
  std::string_view url = nul == std::string_view::npos ? std::string_view("https://example.com/x") : in.substr(nul + 1);
  if (auto p = UrlPattern::compile(text)) exercise(*p, url);
  if (auto p = compile_remote_origin_pattern(text)) exercise(*p, url);
  if (auto p = UrlPattern::compile(text, std::string_view("https://example.com/base/"))) exercise(*p, url);
  UrlPatternInit init;
  init.pathname = std::string(text);
  if (auto p = UrlPattern::compile(init, {true})) exercise(*p, url);
  return 0;
}
