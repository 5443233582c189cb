/*
 * Checks parse_launch_overrides against a table of argument vectors. Each row gives the expected
 * server_url, taken from the first "--url" after the program path that has a following argument,
 * and the expected server_host derived from that value. The rows fix several rules. The option
 * must match exactly. The URL is kept as given except for UTF-8 repair. The host is lower-cased
 * and has no port, and it is unset when the value yields no non-empty host.
 */
#include "shell/launch_overrides.h"

#include <gtest/gtest.h>

namespace tavro::shell {
namespace {

using Args = std::vector<std::string>;
using Opt = std::optional<std::string>;

// One table row. args holds the program path at index 0. An empty optional means the field must be
// unset, which differs from set-but-empty: the "empty value" row expects url "" and no host.
struct Case {
  const char* name;
  Args args;
  Opt url;
  Opt host;
};

TEST(LaunchOverrides, ScanAndHostTable) {
  // The "option repeated" row shows that the scan takes the next argument verbatim even when that
  // argument is "--url" itself. So url becomes "--url", and host stays unset because that text has
  // no host.
  const Case cases[] = {
      {"no arguments at all", {}, {}, {}},
      {"program path only", {"tavro"}, {}, {}},
      {"option without follower", {"tavro", "--url"}, {}, {}},
      {"option last after others", {"tavro", "x", "--url"}, {}, {}},
      {"plain address", {"tavro", "--url", "https://example.com/app"}, "https://example.com/app", "example.com"},
      {"capitals and port: url verbatim, host lower-cased without port",
       {"tavro", "--url", "HTTPS://Work.Example.COM:8443/Path?q=1"},
       "HTTPS://Work.Example.COM:8443/Path?q=1",
       "work.example.com"},
      {"option repeated: the first with a follower wins", {"tavro", "--url", "--url", "https://a.test/"}, "--url", {}},
      {"second occurrence ignored", {"tavro", "--url", "https://a.test/", "--url", "https://b.test/"}, "https://a.test/",
       "a.test"},
      {"joined with '=' is not the option", {"tavro", "--url=https://a.test/"}, {}, {}},
      {"capitals are not the option", {"tavro", "--URL", "https://a.test/"}, {}, {}},
      {"prefix is not the option", {"tavro", "--urls", "https://a.test/"}, {}, {}},
      {"single dash is not the option", {"tavro", "-url", "https://a.test/"}, {}, {}},
      {"program path is never examined", {"--url", "https://a.test/"}, {}, {}},
      {"program path '--url' but a later match counts", {"--url", "x", "--url", "https://a.test/"}, "https://a.test/",
       "a.test"},
      {"option after other arguments", {"tavro", "--verbose", "--url", "http://localhost:3000/x"},
       "http://localhost:3000/x", "localhost"},
      {"empty value", {"tavro", "--url", ""}, "", {}},
      {"words are no URL", {"tavro", "--url", "just some words"}, "just some words", {}},
      {"relative path is no URL", {"tavro", "--url", "/login"}, "/login", {}},
      {"URL without host", {"tavro", "--url", "mailto:a@b.c"}, "mailto:a@b.c", {}},
      {"empty host counts as none", {"tavro", "--url", "file:///tmp/x"}, "file:///tmp/x", {}},
      {"IPv4 host", {"tavro", "--url", "http://127.0.0.1:9000/"}, "http://127.0.0.1:9000/", "127.0.0.1"},
      {"IPv6 host keeps brackets", {"tavro", "--url", "http://[::1]:8080/"}, "http://[::1]:8080/", "[::1]"},
      {"custom scheme host as written", {"tavro", "--url", "tavro://Open/x"}, "tavro://Open/x", "Open"},
      {"internationalised host in punycode", {"tavro", "--url", "https://пример.рф/"}, "https://пример.рф/",
       "xn--e1afmkfd.xn--p1ai"},
      {"invalid UTF-8 is repaired", {"tavro", "--url", "https://a.test/\xff\xfe"}, "https://a.test/\xEF\xBF\xBD\xEF\xBF\xBD",
       "a.test"},
      {"truncated sequence is one replacement", {"tavro", "--url", "x\xE2\x82y"}, "x\xEF\xBF\xBDy", {}},
      {"invalid bytes elsewhere do not matter", {"tavro", "\xC0\xAF", "--url", "https://a.test/"}, "https://a.test/",
       "a.test"},
  };
  // Each row gets a fresh parse. The row name streamed after each expectation identifies which row
  // failed.
  for (const auto& c : cases) {
    LaunchOverrides o = parse_launch_overrides(c.args);
    EXPECT_EQ(o.server_url, c.url) << c.name;
    EXPECT_EQ(o.server_host, c.host) << c.name;
  }
}

}  // namespace
}  // namespace tavro::shell
