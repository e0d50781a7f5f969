#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "mivo_server/startup.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server {
namespace {

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Harden, TightensTreeAndLeavesLinks) {
  const mivo_testing::TempDir temp("mivo-harden");
  const std::filesystem::path dir = temp.path() / "data";
  std::filesystem::create_directory(dir);
  const auto outside = temp.path() / "outside";
  std::ofstream(outside) << "x";
  ::chmod(outside.c_str(), 0644);
  std::filesystem::create_directories(dir / "store" / "media");
  std::ofstream(dir / "store" / "store.sqlite") << "x";
  ::chmod(dir.c_str(), 0755);
  ::chmod((dir / "store").c_str(), 0755);
  ::chmod((dir / "store" / "media").c_str(), 0700);
  ::chmod((dir / "store" / "store.sqlite").c_str(), 0644);
  std::filesystem::create_symlink(outside, dir / "link");

  EXPECT_EQ(harden::tighten_data_dir(dir), 3u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "store"), 0700u);
  EXPECT_EQ(mode_of(dir / "store" / "store.sqlite"), 0600u);
  EXPECT_EQ(mode_of(outside), 0644u);
  EXPECT_EQ(harden::tighten_data_dir(dir), 0u);
  EXPECT_EQ(harden::tighten_data_dir(dir / "missing"), 0u);
}

TEST(Startup, EventLinesAndBanner) {
  EXPECT_EQ(
      ready_event("https://127.0.0.1:8675", std::nullopt, {{"127.0.0.1:8675", config::HostTls::Pinned}}),
      R"({"event":"ready","fingerprint":null,"hosts":[{"host":"127.0.0.1:8675","tls":"pinned"}],"url":"https://127.0.0.1:8675"})");
  EXPECT_EQ(embeddings_downloading_event(5, std::nullopt),
            R"({"bytes":5,"event":"embeddings","state":"downloading","total":2270000000})");
  EXPECT_EQ(embeddings_failed_event("x"), R"({"event":"embeddings","reason":"x","state":"failed"})");
  EXPECT_EQ(embeddings_off_event(), R"({"event":"embeddings","state":"off"})");
  config::ServerConfig c("/d", std::string(32, 't'));
  c.embeddings = false;
  const auto lines = config_banner_lines(c);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ai endpoint: none \u2014 /v2/chat/ask answers self_hosted_ai_unconfigured");
  EXPECT_EQ(lines[3], "embeddings: off (--no-embeddings) \u2014 search and Ask Mivo stay lexical");
  EXPECT_EQ(resolve_data_dir(std::nullopt, nullptr), std::filesystem::path(".mivo/server"));
  EXPECT_EQ(resolve_data_dir(std::nullopt, "/home/u"), std::filesystem::path("/home/u/.mivo/server"));
}

}  // namespace
}  // namespace mivo_server
