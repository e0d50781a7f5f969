// The query-embedding share of the hybrid search floor: each query of a mix embedded alone with the
// made model, by the same embedder the server holds, called directly (no request, no queue). The
// server embeds every hybrid query that lexical search finds fewer than 3 saves for, so its floor
// does too.
//
// Usage: http_search_embed_floor <models dir> <rounds> <queries file>; prints one line per query
// ("<mean seconds>") after one warm-up round, then "mix <mean seconds per query>".
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "made_source.hpp"
#include "mivo_embed/embedder.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: http_search_embed_floor <models dir> <rounds> <queries file>\n");
    return 2;
  }
  const fs::path models = argv[1];
  const std::size_t rounds = std::stoul(argv[2]);
  std::vector<std::string> mix;
  std::ifstream in(argv[3]);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) mix.push_back(line);
  if (mix.empty() || rounds == 0) return 2;

  mivo_embed::LocalBgeM3 embedder(models, mivo_bench::pinned_made_model(models),
                                  mivo_embed::HubSettings{"http://127.0.0.1:1"});
  const auto embed = [&](const std::string& text) {
    auto result = embedder.embed({text});
    if (std::holds_alternative<mivo_embed::Vectors>(result)) return true;
    std::fprintf(stderr, "http_search_embed_floor: the model did not embed \"%s\"\n", text.c_str());
    return false;
  };
  for (const auto& q : mix)  // loads the model; the warm-up round
    if (!embed(q)) return 1;
  using Clock = std::chrono::steady_clock;
  std::vector<double> seconds(mix.size());
  for (std::size_t round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < mix.size(); ++i) {
      const auto start = Clock::now();
      if (!embed(mix[i])) return 1;
      seconds[i] += std::chrono::duration<double>(Clock::now() - start).count();
    }
  double total = 0;
  for (const double s : seconds) {
    std::printf("%.6f\n", s / static_cast<double>(rounds));
    total += s / static_cast<double>(rounds);
  }
  std::printf("mix %.6f\n", total / static_cast<double>(mix.size()));
  return 0;
}
