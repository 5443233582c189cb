// Command-scheme requests from a hostile page: any address, headers and body must give a
// request or a failure text, never a crash or a hang.
//
// Input: the first line is the request address, then "Name: value" header lines up to an
// empty line, then the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/command_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tavro::bridge::SchemeRequest request;
  size_t line_end = input.find('\n');
  request.url = std::string(input.substr(0, line_end));
  input = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  while (!input.empty()) {
    line_end = input.find('\n');
    std::string_view line = input.substr(0, line_end);
    input = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.append(std::string(name), std::string(value));
  }
  request.body.assign(input.begin(), input.end());
  auto parsed = tavro::bridge::parse_command_request(std::move(request));
  if (parsed.ok() && parsed->command.size() > size * 3 + 3) __builtin_trap();  // decoding never grows the name
  return 0;
}
