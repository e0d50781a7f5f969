// Lifting a 200-bookmark feed page from a core buffer and lowering it into one, against the
// core's own decoder and encoder of the same bytes as the floor.
#include <benchmark/benchmark.h>

#include <string>

#include "MivoCore/Converters.hpp"
#include "common/ratio_reporter.hpp"
#include "generated/types.hpp"

namespace {

MivoCore::FfiFeedPage makePage() {
  MivoCore::FfiFeedPage page;
  for (int i = 0; i < 200; ++i) {
    const std::string id = std::to_string(i);
    MivoCore::FeedBookmark b;
    b.id = "bm-" + id;
    b.displayTitle = "A saved page about topic " + id;
    b.previewText = "Some preview text that a list would show under the title.";
    b.sourcePlatform = "web";
    b.sourceHost = "example.com";
    b.sourcePermalinkUrl = "https://example.com/a/" + id;
    b.status = "ready";
    b.thumbnail =
        MivoCore::FeedThumbnail{"m" + id, "https://cdn.example.com/m" + id, std::nullopt, "ready", 1200, 630,
                                1.9,      "LEHV6nWB2yk8pyo0adR*.7kCMdnj",   std::nullopt};
    b.evidence = MivoCore::FeedEvidence{"ready", 12, 3, "9f86d081884c7d65"};
    b.tags = {"reading", "later", "tech"};
    b.entitiesJson = R"({"people":["Ada"],"topics":["computing"]})";
    b.savedAt = b.sortAt = b.createdAt = b.updatedAt = "2024-05-01T10:00:00Z";
    page.bookmarks.push_back(std::move(b));
  }
  page.nextCursor = "c200";
  return page;
}

const MivoCore::FfiFeedPage kPage = makePage();

std::string encodedPage() {
  MivoCore::FfiBufferWriter writer;
  MivoCore::FfiConverter<MivoCore::FfiFeedPage>::write(kPage, writer);
  return std::string(writer.bytes().begin(), writer.bytes().end());
}
const std::string kBytes = encodedPage();

void BM_LiftFeedPage(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    FfiBuffer buffer =
        MivoCore::bufferFromBytes(reinterpret_cast<const std::uint8_t*>(kBytes.data()), kBytes.size());
    auto page = MivoCore::liftFromBuffer<MivoCore::FfiFeedPage>(buffer);
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes.size()));
}
BENCHMARK(BM_LiftFeedPage);

void BM_LiftFeedPageFloor(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    FfiBuffer buffer =
        MivoCore::bufferFromBytes(reinterpret_cast<const std::uint8_t*>(kBytes.data()), kBytes.size());
    auto page = mivo_ffi::rt::decode<mivo_ffi::FfiFeedPage>(
        std::string_view(reinterpret_cast<const char*>(buffer.data), buffer.length));
    MivoCore::releaseBuffer(buffer);
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes.size()));
}
BENCHMARK(BM_LiftFeedPageFloor)->Name("BM_LiftFeedPage/floor");

void BM_LowerFeedPage(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    FfiBuffer buffer = MivoCore::lowerIntoBuffer(kPage);
    MivoCore::releaseBuffer(buffer);
  }
}
BENCHMARK(BM_LowerFeedPage);

void BM_LowerFeedPageFloor(benchmark::State& state) {
  const auto corePage = mivo_ffi::rt::decode<mivo_ffi::FfiFeedPage>(kBytes);
  for ([[maybe_unused]] auto _ : state) {
    FfiBuffer buffer = mivo_ffi::rt::lower(corePage);
    MivoCore::releaseBuffer(buffer);
  }
}
BENCHMARK(BM_LowerFeedPageFloor)->Name("BM_LowerFeedPage/floor");

}  // namespace

int main(int argc, char** argv) { return mivo_bench::run_with_ratios(argc, argv); }
