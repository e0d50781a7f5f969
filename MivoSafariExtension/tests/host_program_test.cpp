// The real mivo-extension-host fed framed messages on its standard input: its replies, the queue
// it leaves in the app group folder, what it writes to standard error, and how it refuses frames
// that are too long or cut short.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "mivo_safari_extension/app_group_store.hpp"
#include "mivo_testing/temp_dir.hpp"

extern char** environ;

namespace mivo_safari_extension {
namespace {

using nlohmann::json;

std::string frame_header(std::uint32_t length) {
  std::string bytes(sizeof length, '\0');
  std::memcpy(bytes.data(), &length, sizeof length);
  return bytes;
}

std::string frame(std::string_view body) {
  return frame_header(static_cast<std::uint32_t>(body.size())).append(body);
}

struct HostRun {
  int status = -1;  // exit status, or -1 when killed or not ended in time
  std::vector<json> replies;
  std::string err;
};

// Runs the host with XDG_CONFIG_HOME set to `config`, writes `input` to it, closes its input
// unless `keep_open`, and collects its output until it exits (at most 30 s).
HostRun run_host(const std::filesystem::path& config, const std::string& input, bool keep_open = false) {
  std::signal(SIGPIPE, SIG_IGN);  // a host that refuses its input leaves the writer a broken pipe
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
  env.push_back("XDG_CONFIG_HOME=" + config.string());
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = MIVO_EXTENSION_HOST_PATH;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  HostRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << program;
    return run;
  }
  std::thread writer([fd = in[1], &input, keep_open] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t put = ::write(fd, input.data() + done, input.size() - done);
      if (put <= 0) break;  // the host went away
      done += static_cast<std::size_t>(put);
    }
    if (!keep_open) ::close(fd);
  });
  std::string stdout_bytes;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int open_streams = 2;
  while (open_streams > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 200) <= 0) continue;
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t got = ::read(p.fd, buffer, sizeof buffer);
      if (got <= 0) {
        ::close(p.fd);
        p.fd = -1;
        --open_streams;
      } else {
        (p.fd == out[0] ? stdout_bytes : run.err).append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  int wstatus = 0;
  if (open_streams > 0) ::kill(pid, SIGKILL);
  ::waitpid(pid, &wstatus, 0);
  if (keep_open) ::close(in[1]);
  writer.join();
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  if (WIFEXITED(wstatus) && open_streams == 0) run.status = WEXITSTATUS(wstatus);
  std::size_t at = 0;
  while (stdout_bytes.size() - at >= 4) {
    std::uint32_t length = 0;
    std::memcpy(&length, stdout_bytes.data() + at, 4);
    if (stdout_bytes.size() - at - 4 < length) break;
    run.replies.push_back(json::parse(stdout_bytes.substr(at + 4, length)));
    at += 4 + length;
  }
  EXPECT_EQ(at, stdout_bytes.size()) << "a reply was cut short";
  return run;
}

std::filesystem::path queue_file(const std::filesystem::path& config) {
  return config / "Mivo" / "app-group" / "group.com.ondrel.MivoMac.json";
}

// What the application finds in the store (saves appended since its last write included).
json stored(const std::filesystem::path& config) {
  const auto store = AppGroupStore::open(queue_file(config).parent_path());
  json values = json::object();
  store->update([&](AppGroupStore::Transaction& t) {
    for (const char* key : {"pendingSafariSaves", "pendingShareSaves", "other"})
      if (std::optional<json> value = t.value(key)) values[key] = *value;
  });
  return values;
}

void store(const std::filesystem::path& config, const std::string& bytes) {
  std::filesystem::create_directories(queue_file(config).parent_path());
  std::ofstream(queue_file(config), std::ios::binary) << bytes;
}

std::size_t count_lines(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(HostProgram, AnswersEveryMessageAndQueuesTheSaves) {
  mivo_testing::TempDir config;
  const std::pair<std::string, const char*> exchange[] = {
      {R"({"action":"saveURL","url":"https://one.example/a"})", R"({"status":"saved"})"},
      {R"({"action":"saveURL","url":42,"title":"Numeric Title"})",
       R"({"status":"error","message":"No URL was provided."})"},
      {R"({"action":"saveURL","url":"","title":"Empty Title"})",
       R"({"status":"error","message":"No URL was provided."})"},
      {R"({"action":"saveURL","url":"  not a web address ","title":"Odd Title"})",
       R"({"status":"error","message":"Mivo can only save web pages (http or https addresses)."})"},
      {R"({"action":"SaveURL","url":"https://case.example/"})", R"({"status":"unknown"})"},
      {R"({"action":"saveURL","url":"https://two.example/b","title":"Two Title","tags":["t"],"extra":"Extra Text"})",
       R"({"status":"saved"})"},
      {R"({"action":"saveURL","url":"https://two.example/b","title":"Two Title"})", R"({"status":"saved"})"},
      {R"({"action":"getStatus"})", R"({"status":"active"})"},
      {R"({"action":3})", R"({"status":"unknown"})"},
      {"not json at all", R"({"status":"unknown"})"},
      {"[\"saveURL\"]", R"({"status":"unknown"})"},
      {"", R"({"status":"unknown"})"},
  };
  std::string input;
  for (const auto& [message, reply] : exchange) input += frame(message);
  const HostRun run = run_host(config.path(), input);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.replies.size(), std::size(exchange));
  for (std::size_t i = 0; i < run.replies.size(); ++i)
    EXPECT_EQ(run.replies[i], json::parse(exchange[i].second)) << i;
  EXPECT_EQ(stored(config.path())["pendingSafariSaves"], json::parse(R"([
      {"url":"https://one.example/a","title":""},
      {"url":"https://two.example/b","title":"Two Title"},
      {"url":"https://two.example/b","title":"Two Title"}])"));

  EXPECT_EQ(count_lines(run.err, "received message: "), std::size(exchange));
  EXPECT_EQ(count_lines(run.err, "received message: saveURL\n"), 6u);
  for (const char* secret : {"example", "Title", "Extra", "not a web"})
    EXPECT_EQ(run.err.find(secret), std::string::npos) << secret << " in: " << run.err;
}

TEST(HostProgram, KeepsQueuedEntriesAndKeepsAnUnreadableQueueAside) {
  struct Case {
    const char* name;
    std::string before;
    json after;
    bool aside;
  };
  const Case cases[] = {
      {"existing entries",
       R"({"pendingSafariSaves":[{"url":"https://old.example/","title":"Old"}],"pendingShareSaves":[{"url":"s"}]})",
       json::parse(
           R"({"pendingSafariSaves":[{"url":"https://old.example/","title":"Old"},{"url":"https://new.example/","title":""}],"pendingShareSaves":[{"url":"s"}]})"),
       false},
      {"corrupt file", "{\"pendingSafariSaves\":[{\"url\":\"https://lost.exa",
       json::parse(R"({"pendingSafariSaves":[{"url":"https://new.example/","title":""}]})"), true},
      {"element not an entry", R"({"pendingSafariSaves":[{"url":"https://kept.example/"},["x"]],"other":1})",
       json::parse(R"({"pendingSafariSaves":[{"url":"https://new.example/","title":""}],"other":1})"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mivo_testing::TempDir config;
    store(config.path(), c.before);
    const HostRun run =
        run_host(config.path(), frame(R"({"action":"saveURL","url":"https://new.example/"})"));
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.replies.size(), 1u);
    EXPECT_EQ(run.replies[0], json::parse(R"({"status":"saved"})"));
    EXPECT_EQ(stored(config.path()), c.after);
    std::vector<std::string> aside;
    for (const auto& item : std::filesystem::directory_iterator(queue_file(config.path()).parent_path())) {
      if (item.path().filename().string().starts_with("group.com.ondrel.MivoMac.unreadable-")) {
        std::ifstream in(item.path());
        aside.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    EXPECT_EQ(aside, c.aside ? std::vector<std::string>{c.before} : std::vector<std::string>{});
  }
}

TEST(HostProgram, TenThousandSavesInARowAreAllQueuedInOrder) {
  mivo_testing::TempDir config;
  constexpr int kSaves = 10000;
  std::string input;
  for (int i = 0; i < kSaves; ++i)
    input += frame(R"({"action":"saveURL","url":"https://many.example/)" + std::to_string(i) + R"("})");
  const HostRun run = run_host(config.path(), input);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.replies.size(), std::size_t(kSaves));
  for (const json& reply : run.replies) ASSERT_EQ(reply, json::parse(R"({"status":"saved"})"));
  const json queue = stored(config.path())["pendingSafariSaves"];
  ASSERT_EQ(queue.size(), std::size_t(kSaves));
  for (int i = 0; i < kSaves; ++i)
    ASSERT_EQ(queue[std::size_t(i)],
              json({{"url", "https://many.example/" + std::to_string(i)}, {"title", ""}}));
}

TEST(HostProgram, AnUnavailableStoreFailsSavesOnly) {
  mivo_testing::TempDir config;
  std::ofstream(config.file("Mivo")) << "a file where the folder goes";
  const HostRun run = run_host(config.path(), frame(R"({"action":"saveURL","url":"https://a.example/"})") +
                                                  frame(R"({"action":"getStatus"})"));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.replies.size(), 2u);
  EXPECT_EQ(run.replies[0],
            json::parse(R"({"status":"error","message":"Mivo could not access its shared capture queue."})"));
  EXPECT_EQ(run.replies[1], json::parse(R"({"status":"active"})"));
}

TEST(HostProgram, RefusesFramesTooLongOrCutShort) {
  const std::string status = frame(R"({"action":"getStatus"})");
  const std::string two_mib = std::string(2u << 20, ' ');
  struct Case {
    const char* name;
    std::string input;
    bool keep_open;
  };
  const Case cases[] = {
      {"2 MiB frame", status + frame("{\"action\":\"saveURL\",\"url\":\"" + two_mib + "\"}"), false},
      {"2 MiB length, input left open", status + frame_header(2u << 20) + "{\"action\"", true},
      {"just over 1 MiB", status + frame(std::string((1u << 20) + 1, ' ')), false},
      {"body cut short", status + frame_header(100) + R"({"action":"getStatus"})", false},
      {"length cut short", status + std::string("\x10\x00", 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mivo_testing::TempDir config;
    const HostRun run = run_host(config.path(), c.input, c.keep_open);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.replies.size(), 1u);
    EXPECT_EQ(run.replies[0], json::parse(R"({"status":"active"})"));
    EXPECT_NE(run.err.find("refused a message"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(queue_file(config.path())));
  }
  // A frame of exactly 1 MiB is still a message.
  mivo_testing::TempDir config;
  std::string body = R"({"action":"saveURL","url":"https://a.example/","title":")";
  body += std::string((1u << 20) - body.size() - 2, 'x') + "\"}";
  const HostRun run = run_host(config.path(), frame(body));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.replies.size(), 1u);
  EXPECT_EQ(run.replies[0], json::parse(R"({"status":"saved"})"));
}

}  // namespace
}  // namespace mivo_safari_extension
