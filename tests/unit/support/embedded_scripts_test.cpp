/*
 * Checks that each script embedded at build time equals, byte for byte, the fixture file it came
 * from in the source tree. The cases cover awkward literal content, raw bytes, an empty file and a
 * name under a nested directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "test_scripts/embedded_scripts.h"

namespace tavro::test_scripts {
namespace {

// Reads in binary mode so no byte is translated. A file that cannot be opened fails the
// expectation and yields an empty string, which the comparison then also flags.
std::string file_bytes(const std::string& name) {
  std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/tests/fixtures/scripts/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

TEST(EmbeddedScripts, HoldEachFileByteForByteUnderItsPathName) {
  const struct {
    std::string_view embedded;
    const char* file;
  } cases[] = {
      {literal_edges, "literal_edges.js"},  // quotes, backslashes, raw-string ends, UTF-8, no final newline
      {raw_bytes, "raw_bytes.js"},          // a NUL and bytes above 0x7f
      {empty, "empty.js"},
      {nested_dir_name, "nested/dir-name.js"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.embedded), file_bytes(c.file)) << c.file;
}

}  // namespace
}  // namespace tavro::test_scripts
