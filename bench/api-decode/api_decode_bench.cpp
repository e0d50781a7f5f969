// Strict typed decoding of a 200-bookmark list page and of a home page, against the
// floor of a plain DOM parse of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "common/ratio_reporter.hpp"
#include "mivo_api/client.hpp"

namespace {

// Times the client's typed decoding of two made-up responses, a list page and a home page, each
// beside a plain nlohmann::json parse of the same text. Both bodies are assembled from one
// bookmark template that differs only in the number filled in, and are kept as constants that the
// benchmarks share, so a decoder and its floor work on identical bytes. The benchmarks register
// themselves, and main hands the run to run_with_ratios.
std::string preview(int i) {
  std::string id = std::to_string(i);
  return R"({"id":"bm-)" + id + R"(","displayTitle":"A saved page about topic )" + id +
         R"(","previewText":"Some preview text that a list would show under the title.",)"
         R"("sourcePlatform":"web","platformDisplayName":"Web","sourceHost":"example.com",)"
         R"("sourcePermalinkUrl":"https://example.com/a/)" +
         id +
         R"(","category":"article","type":"link",)"
         R"("isTextOnly":false,"status":"ready","isActivelyProcessing":false,"thumbnailMediaId":"m)" +
         id + R"(","thumbnail":{"mediaObjectId":"m)" + id + R"(","readUrl":"https://cdn.example.com/m)" + id +
         R"(?sig=abc","width":1200,"height":630,"aspectRatio":1.9047,"blurhash":"LEHV6nWB2yk8pyo0adR*.7kCMdnj"},)"
         R"("evidence":{"status":"ready","chunkCount":12,"version":3,"sourceHash":"9f86d081884c7d65"},)"
         R"("tags":["reading","later","tech"],"takeaways":["One","Two"],)"
         R"("entities":{"people":["Ada"],"places":[],"topics":["computing"]},)"
         R"("resources":[{"kind":"book","title":"A book"}],"summary":"unnamed member",)"
         R"("savedAt":"2024-05-01T10:00:00Z","sortAt":"2024-05-01T10:00:00Z",)"
         R"("createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-02T10:00:00Z"})";
}

std::string list_page() {
  std::string body = R"({"data":[)";
  for (int i = 0; i < 200; ++i) {
    // The comma goes before each item but the first, since JSON allows none after the last.
    if (i != 0) body.push_back(',');
    body.append(preview(i));
  }
  return body + R"(],"paging":{"nextCursor":"c200"},"requestId":"r1"})";
}

std::string home_page() {
  std::string body =
      R"({"data":{"announcement":{"id":"a","title":"t","subtitle":"s","buttonTitle":"b"},"sections":[)";
  for (int s = 0; s < 4; ++s) {
    body += (s ? "," : "");
    // The sections are named s0, s1 and s2, and the fourth recent_bookmarks.
    body += R"({"id":")" + std::string(s == 3 ? "recent_bookmarks" : "s" + std::to_string(s)) +
            R"(","title":"Section","items":[)";
    for (int i = 0; i < 25; ++i) {
      if (i != 0) body.push_back(',');
      // Numbers run on across sections: item 3 of section 2 is bookmark 53, so the 100 bookmarks
      // have distinct ids.
      body.append(preview(s * 25 + i));
    }
    body += "]}";
  }
  return body + R"(],"nextCursor":"n"}})";
}

// Built during static initialization, before main, so the assembly is in no measured time.
const std::string kList = list_page();
const std::string kHome = home_page();

void BM_DecodeListPage(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    // The result lives inside the loop body, so freeing it is timed as well, here and in the
    // floor.
    auto page = mivo_api::client::decode_list_response(kList);
    // Keeps the compiler from dropping a result that is not used.
    benchmark::DoNotOptimize(page);
  }
  // Bytes per iteration times iterations lets the library report throughput besides time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kList.size()));
}
BENCHMARK(BM_DecodeListPage);

void BM_DecodeListPageFloor(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    auto doc = nlohmann::json::parse(kList);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kList.size()));
}
BENCHMARK(BM_DecodeListPageFloor)->Name("BM_DecodeListPage/floor");

void BM_DecodeHomePage(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    auto page = mivo_api::client::decode_home_response(kHome);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_DecodeHomePage);

void BM_DecodeHomePageFloor(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    auto doc = nlohmann::json::parse(kHome);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_DecodeHomePageFloor)->Name("BM_DecodeHomePage/floor");

}  // namespace

int main(int argc, char** argv) { return mivo_bench::run_with_ratios(argc, argv); }
