/*
 * Builds small directory trees to check how the server tightens the permissions of its data
 * directory, and checks the text it prints while starting. Each permission case creates its
 * entries first and sets their modes explicitly with chmod, so the umask has no say. It then calls
 * tighten_data_dir and compares both the count returned and the modes read back through mode_of.
 * The startup case touches no files and compares event lines, banner lines and default directories
 * as exact strings.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "mivo_server/startup.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server {
namespace {

// Uses lstat, so a link would report its own mode and not its target's. If the call fails, the
// zeroed struct gives mode 0, which no expectation here accepts.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  // Drops the file type but keeps setuid, setgid and sticky beside the nine permission bits, so a
  // stray special bit fails a comparison too.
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

  // The three are the directory, "store" and the database file. "media" already has 0700 and the
  // link is passed over, so neither counts.
  EXPECT_EQ(harden::tighten_data_dir(dir), 3u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "store"), 0700u);
  EXPECT_EQ(mode_of(dir / "store" / "store.sqlite"), 0600u);
  EXPECT_EQ(mode_of(outside), 0644u);
  // The count is of changes, not of entries visited: a second pass over a tightened tree returns
  // 0.
  EXPECT_EQ(harden::tighten_data_dir(dir), 0u);
  EXPECT_EQ(harden::tighten_data_dir(dir / "missing"), 0u);
}

// Every kind of entry is changed through a descriptor of its own: a pipe without blocking on it, a
// socket and entries the owner cannot read through one that only names them. A link, to a file
// or to a directory, is neither changed nor walked into.
TEST(Harden, TightensEveryKindOfEntryAndNoLinkTarget) {
  const mivo_testing::TempDir temp("mivo-harden");
  const std::filesystem::path dir = temp.path() / "data";
  const std::filesystem::path outside = temp.path() / "outside";
  std::filesystem::create_directories(dir / "unlisted");
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "file") << "x";
  std::ofstream(dir / "unlisted" / "inner") << "x";
  std::ofstream(dir / "unreadable") << "x";
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // bind creates the socket's entry in the file system, and the entry outlives the descriptor, so
  // it is still there to be changed after close.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(sock);
  std::filesystem::create_symlink(outside, dir / "dir-link");
  std::filesystem::create_symlink(outside / "file", dir / "file-link");
  const struct {
    std::filesystem::path path;
    mode_t before;
    mode_t after;
  } cases[] = {
      {dir / "pipe", 0644, 0600},
      {dir / "sock", 0777, 0600},
      {dir / "unreadable", 0044, 0600},
      {dir / "unlisted" / "inner", 0644, 0600},
      {dir / "unlisted", 0311, 0700},
      {outside / "file", 0644, 0644},
      {outside, 0755, 0755},
      {dir, 0700, 0700},
  };
  for (const auto& c : cases) ASSERT_EQ(::chmod(c.path.c_str(), c.before), 0) << c.path;

  // Pipe, socket, "unreadable", "inner" and "unlisted" make five. With 0311 an ordinary owner may
  // enter "unlisted" but not list it, so "inner" is only found once the directory's own mode has
  // been changed.
  EXPECT_EQ(harden::tighten_data_dir(dir), 5u);
  for (const auto& c : cases) EXPECT_EQ(mode_of(c.path), c.after) << c.path;
  // The rule about links holds for the starting path as well: given a link to a directory, the
  // call changes nothing behind it.
  EXPECT_EQ(harden::tighten_data_dir(dir / "dir-link"), 0u);
  EXPECT_EQ(mode_of(outside), 0755u);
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
  // Without an option or a home directory the default is relative to the working directory.
  EXPECT_EQ(resolve_data_dir(std::nullopt, nullptr), std::filesystem::path(".mivo/server"));
  EXPECT_EQ(resolve_data_dir(std::nullopt, "/home/u"), std::filesystem::path("/home/u/.mivo/server"));
}

}  // namespace
}  // namespace mivo_server
