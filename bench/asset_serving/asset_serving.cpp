// What one appasset request costs: the page is decompressed anew every time. Baseline:
// handing out a copy of the page kept already decompressed, the least any answer costs.
#include <benchmark/benchmark.h>

#include "bridge/assets/asset_reply.h"
#include "bridge/assets/builtin_asset_table.h"

namespace {

using tavro::bridge::answer_asset_request;
using tavro::bridge::BuiltInAssetTable;
using tavro::bridge::embedded_assets;

void Client_AnswerRequest(benchmark::State& state, const char* url) {
  BuiltInAssetTable table(embedded_assets());
  for (auto _ : state) {
    auto reply = answer_asset_request(table, url, "appasset://localhost");
    benchmark::DoNotOptimize(reply.body.data());
  }
}
BENCHMARK_CAPTURE(Client_AnswerRequest, root, "appasset://localhost/");
// A path with no page of its own: three misses before the fallback.
BENCHMARK_CAPTURE(Client_AnswerRequest, fallback, "appasset://localhost/settings/profile");

void Baseline_CopyDecompressedPage(benchmark::State& state) {
  const std::string page = *BuiltInAssetTable(embedded_assets()).get_asset_bytes("/index.html");
  for (auto _ : state) {
    std::string copy = page;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(Baseline_CopyDecompressedPage);

}  // namespace

BENCHMARK_MAIN();
