// Whole answers of the internal asset scheme, over the page compiled into this build.
#include <gtest/gtest.h>

#include "bridge/assets/asset_reply.h"
#include "bridge/assets/asset_scheme.h"
#include "bridge/assets/builtin_asset_table.h"

namespace tavro::bridge {
namespace {

// asset_request_path cuts at the first '?' or '#', whichever comes first, so "/a#b?c" gives "/a".
// It then returns whatever follows the 20-character origin prefix, with no percent decoding and no
// check for a slash. Any URL that does not start with that exact lowercase prefix gives an empty
// path.
TEST(AssetRequestPath, CutsQueryAndFragmentThenTakesWhatFollowsTheOrigin) {
  struct Case {
    const char* url;
    const char* path;
  } cases[] = {
      {"appasset://localhost", ""},
      {"appasset://localhost/", "/"},
      {"appasset://localhost/index.html", "/index.html"},
      {"appasset://localhost/index.html?x=1#top", "/index.html"},
      {"appasset://localhost/a#b?c", "/a"},
      {"appasset://localhost?x=/y", ""},
      {"appasset://localhost/a/b/", "/a/b/"},
      {"appasset://localhost/index%2Ehtml", "/index%2Ehtml"},
      // A plain prefix test: anything after the 20 characters is path.
      {"appasset://localhost:8080/x", ":8080/x"},
      {"appasset://localhostile/x", "ile/x"},
      {"appasset://other/x", ""},
      {"appasset://LOCALHOST/x", ""},
      {"https://localhost/index.html", ""},
      {"", ""},
  };
  // The URL is streamed into each failure message so a failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(asset_request_path(c.url), c.path) << c.url;
}

// page_ dereferences the lookup at once, so every test here needs "/index.html" to be present and
// to decompress.
class EmbeddedReply : public testing::Test {
 protected:
  BuiltInAssetTable table_{embedded_assets()};
  std::string page_ = *table_.get_asset_bytes("/index.html");
};

// Every address, even an unknown path, another host or "/logo.svg", is answered with the root
// page's bytes. Only the Content-Type differs, because an ".svg" path is typed image/svg+xml
// whatever the bytes look like.
TEST_F(EmbeddedReply, EveryAddressOfTheSchemeGetsThePage) {
  struct Case {
    const char* url;
    const char* type;
  } cases[] = {
      {"appasset://localhost", "text/html"},
      {"appasset://localhost/", "text/html"},
      {"appasset://localhost/index.html", "text/html"},
      {"appasset://localhost/index.html?x=1#top", "text/html"},
      {"appasset://localhost/settings", "text/html"},
      {"appasset://localhost/a/b/", "text/html"},
      {"appasset://localhost/index%2Ehtml", "text/html"},
      {"appasset://localhost/index", "text/html"},
      {"appasset://other/x", "text/html"},
      {"appasset://localhost/logo.svg", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    AssetReply reply = answer_asset_request(table_, c.url, "appasset://localhost");
    EXPECT_EQ(reply.status, 200) << c.url;
    EXPECT_EQ(reply.body, page_) << c.url;
    // The header list is compared in order: the allowed origin comes before Content-Type.
    EXPECT_EQ(reply.headers.entries(), (std::vector<support::Headers::Entry>{
                                           {"Access-Control-Allow-Origin", "appasset://localhost"},
                                           {"Content-Type", c.type},
                                       }))
        << c.url;
  }
}

// The third argument is echoed as Access-Control-Allow-Origin unchanged, whatever the requested
// URL; an empty origin leaves the header out while the body stays the page.
TEST_F(EmbeddedReply, AllowsTheOriginItIsGivenAndNoneWhenThereIsNone) {
  AssetReply reply = answer_asset_request(table_, "appasset://localhost/", "https://tavro.app");
  EXPECT_EQ(reply.headers.get("Access-Control-Allow-Origin"), "https://tavro.app");

  reply = answer_asset_request(table_, "appasset://localhost/", "");
  EXPECT_FALSE(reply.headers.get("Access-Control-Allow-Origin"));
  EXPECT_EQ(reply.body, page_);
}

// With an empty table nothing resolves, so the reply is a 500. Its plain-text body names the path
// without leading slash or query and with percent escapes decoded, and a root request names
// index.html.
TEST(AssetReply, WithoutARootPageTheAnswerIs500WithThePath) {
  BuiltInAssetTable empty({});
  struct Case {
    const char* url;
    const char* body;
  } cases[] = {
      {"appasset://localhost/settings?tab=1", "asset not found: settings"},
      {"appasset://localhost/", "asset not found: index.html"},
      {"appasset://localhost/%D0%BF", "asset not found: п"},
  };
  for (const auto& c : cases) {
    AssetReply reply = answer_asset_request(empty, c.url, "appasset://localhost");
    EXPECT_EQ(reply.status, 500) << c.url;
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.headers.entries(), (std::vector<support::Headers::Entry>{
                                           {"Access-Control-Allow-Origin", "appasset://localhost"},
                                           {"Content-Type", "text/plain"},
                                       }));
  }
}

// web_view_origin keeps scheme, host and a non-default port and drops path, query, fragment and
// user info. https hosts are lowercased and port 443 is dropped, custom-scheme hosts keep their
// case, IPv6 brackets stay, and unparseable text gives an empty string.
TEST(WebViewOrigin, SchemeHostAndPortOfTheFirstAddress) {
  struct Case {
    const char* address;
    const char* origin;
  } cases[] = {
      {"appasset://localhost/index.html", "appasset://localhost"},
      {"appasset://localhost", "appasset://localhost"},
      {"appasset://LocalHost/x?y#z", "appasset://LocalHost"},  // hosts of other schemes keep their case
      {"https://Tavro.APP/login", "https://tavro.app"},
      {"http://localhost:3000/app", "http://localhost:3000"},
      {"https://tavro.app:443/", "https://tavro.app"},  // the default port is no port
      {"https://user:pw@tavro.app/", "https://tavro.app"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"not a url", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(web_view_origin(c.address), c.origin) << c.address;
}

}  // namespace
}  // namespace tavro::bridge
