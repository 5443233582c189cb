// Parses every input of urltestdata.json (with its base URL) many times, alternating
// rounds of the client's parser and GLib's, and prints the time per parse and the ratio.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/url.h"

using tavro::Json;
using tavro::support::Url;

namespace {

struct Input {
  std::string text;
  // Index shared by base_texts, our_bases and glib_bases; -1 when the case names no base.
  int base = -1;  // index into the base lists
  // Left empty when the case is marked as a failure, so an expected failure is any parse result of
  // nullopt.
  std::optional<std::string> href;  // expected serialisation, when it parses
};

// Every timed parse adds to this volatile total, so each loop's result is written somewhere
// observable.
volatile size_t g_sink = 0;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // 2000 rounds unless a count is given.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::ifstream in(std::string(TAVRO_TESTDATA_DIR) + "/wpt/urltestdata.json");
  if (!in) {
    std::fprintf(stderr, "cannot read urltestdata.json\n");
    return 1;
  }
  const Json data = Json::parse(in);
  std::vector<Input> inputs;
  std::vector<std::string> base_texts;
  std::vector<std::optional<Url>> our_bases;
  std::vector<GUri*> glib_bases;
  // Entries that are not objects are skipped.
  for (const Json& c : data) {
    if (!c.is_object()) continue;
    Input input{c["input"], -1, std::nullopt};
    if (!c.value("failure", false)) input.href = c["href"].get<std::string>();
    if (c["base"].is_string()) {
      std::string base = c["base"];
      // Linear search dedups bases: three cases sharing one base string make one entry, and all
      // three store index 0, so each base is parsed once per parser.
      size_t i = 0;
      while (i < base_texts.size() && base_texts[i] != base) ++i;
      if (i == base_texts.size()) {
        base_texts.push_back(base);
        our_bases.push_back(Url::parse(base));
        // GLib may reject a base that Url accepts, leaving a null entry; the GLib loop then parses
        // that input as absolute.
        glib_bases.push_back(g_uri_parse(base.c_str(), G_URI_FLAGS_NONE, nullptr));
      }
      input.base = int(i);
    }
    inputs.push_back(std::move(input));
  }

  // Conformance of the measured parser on the same inputs.
  size_t conformant = 0;
  for (const Input& input : inputs) {
    const Url* base = input.base >= 0 && our_bases[input.base] ? &*our_bases[input.base] : nullptr;
    // A base our parser rejected makes the case a failed parse, which is conformant only when
    // failure was expected.
    std::optional<Url> u = input.base >= 0 && !base ? std::nullopt : Url::parse(input.text, base);
    // Conformant when both sides agree: equal href, or no URL where failure is expected.
    if ((u && input.href && u->href() == *input.href) || (!u && !input.href)) ++conformant;
  }

  auto ours = [&] {
    for (const Input& input : inputs) {
      // Unlike the conformance pass, a rejected base here leaves the input to parse with no base.
      const Url* base = input.base >= 0 && our_bases[input.base] ? &*our_bases[input.base] : nullptr;
      auto u = Url::parse(input.text, base);
      g_sink = g_sink + (u ? u->href().size() : 1);
    }
  };
  auto glib = [&](GUriFlags flags) {
    for (const Input& input : inputs) {
      GUri* base = input.base >= 0 ? glib_bases[input.base] : nullptr;
      GUri* u = base ? g_uri_parse_relative(base, input.text.c_str(), flags, nullptr)
                     : g_uri_parse(input.text.c_str(), flags, nullptr);
      g_sink = g_sink + (u ? 2 : 1);
      if (u) g_uri_unref(u);
    }
  };

  double t_ours = 0, t_strict = 0, t_relaxed = 0;
  // Each round runs the three parsers in the same order and sums each one's time separately.
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    ours();
    t_ours += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    glib(G_URI_FLAGS_NONE);
    t_strict += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    glib(G_URI_FLAGS_PARSE_RELAXED);
    t_relaxed += seconds_since(t0);
  }
  // Parses per parser: 2000 rounds of 1000 inputs give 2e6, so 4 s total prints 2000.0 ns/parse.
  const double n = double(rounds) * double(inputs.size());
  std::printf("inputs: %zu (%zu conformant with the expected result), rounds: %d\n", inputs.size(),
              conformant, rounds);
  std::printf("tavro Url::parse:                 %7.1f ns/parse\n", t_ours / n * 1e9);
  // A ratio above 1 means Url::parse took longer than GLib.
  std::printf("g_uri_parse (G_URI_FLAGS_NONE):   %7.1f ns/parse  ratio tavro/glib %.2f\n",
              t_strict / n * 1e9, t_ours / t_strict);
  std::printf("g_uri_parse (PARSE_RELAXED):      %7.1f ns/parse  ratio tavro/glib %.2f\n",
              t_relaxed / n * 1e9, t_ours / t_relaxed);
  for (GUri* b : glib_bases)
    if (b) g_uri_unref(b);
  return 0;
}
