// The real mivo-extension-host fed framed messages on its standard input: its replies, the queue
// it leaves in the app group folder, what it writes to standard error, and how it refuses frames
// that are too long or cut short.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "mivo_safari_extension/app_group_store.hpp"
#include "mivo_testing/temp_dir.hpp"

// Starts the compiled host as a child process with its standard streams on pipes and compares what
// it answers and stores with what is expected. One launcher feeds a whole input and collects
// replies, errors and exit status once the host has ended; the other returns the live pipes, so
// that a test can kill or trace the host between messages. Both give the host its own
// XDG_CONFIG_HOME, a temporary folder, and the tests then look at the queue below that folder.
// Queued pages carry request keys that a test cannot predict, so these are checked and removed
// before entries are compared.
extern char** environ;

namespace mivo_safari_extension {
namespace {

using nlohmann::json;

// The length is copied in the machine's own byte order: on a little-endian machine 100 becomes the
// bytes 64 00 00 00. It is apart from frame() so that a test can announce a length its body does
// not have.
std::string frame_header(std::uint32_t length) {
  std::string bytes(sizeof length, '\0');
  std::memcpy(bytes.data(), &length, sizeof length);
  return bytes;
}

std::string frame(std::string_view body) {
  return frame_header(static_cast<std::uint32_t>(body.size())).append(body);
}

// Replies are held parsed, without their length headers, while err is the raw text. The status
// also stays -1 when the host could not be started.
struct HostRun {
  int status = -1;  // exit status, or -1 when killed or not ended in time
  std::vector<json> replies;
  std::string err;
};

// Runs the host with XDG_CONFIG_HOME set to `config`, writes `input` to it, closes its input
// unless `keep_open`, and collects its output until it exits (at most 30 s).
HostRun run_host(const std::filesystem::path& config, const std::string& input, bool keep_open = false) {
  // This holds for the whole test process and stays on after the call. An ignored signal also
  // stays ignored across exec, so the host starts that way too. The failed write() then returns
  // -1, which ends the writer's loop.
  std::signal(SIGPIPE, SIG_IGN);  // a host that refuses its input leaves the writer a broken pipe
  int in[2], out[2], err[2];
  // Close-on-exec keeps the host from inheriting the test's ends. With a copy of in[1] in its own
  // hands it would never see the end of its input.
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry the close-on-exec flag, so exactly descriptors 0, 1 and 2
  // survive into the host.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> env;
  // An inherited value is dropped rather than followed by a second one, because a lookup may stop
  // at the first match. 16 is the length of the compared prefix.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
  env.push_back("XDG_CONFIG_HOME=" + config.string());
  std::vector<char*> envp;
  // The pointers lead into the strings of env, so env must be complete before this point and
  // outlive the spawn.
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = MIVO_EXTENSION_HOST_PATH;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  // The parent's copies of the child's ends are closed right away. While the parent held out[1] or
  // err[1], read() would never report the end of the stream and the loop below would run to its
  // deadline.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  HostRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << program;
    return run;
  }
  // Writing needs its own thread: a pipe holds a limited amount, and the host answers while it
  // still reads. Writing everything first could leave the host blocked on full output and the test
  // blocked on full input. The input is captured by reference, which holds because the thread is
  // joined before the function returns.
  std::thread writer([fd = in[1], &input, keep_open] {
    std::size_t done = 0;
    while (done < input.size()) {
      // A pipe may take only part of the bytes, so the next write goes on from where this one
      // stopped.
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
  // The 200 ms poll limit lets the deadline be looked at again even when the host stays silent.
  while (open_streams > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 200) <= 0) continue;
    for (pollfd& p : fds) {
      // Once the host has closed a stream and nothing is left in it, poll may report POLLHUP
      // without POLLIN. The read then returns 0 and the stream is counted as finished.
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t got = ::read(p.fd, buffer, sizeof buffer);
      if (got <= 0) {
        ::close(p.fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        p.fd = -1;
        --open_streams;
      } else {
        (p.fd == out[0] ? stdout_bytes : run.err).append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  int wstatus = 0;
  // Streams still open here mean that the deadline has passed. Without the kill, waitpid could
  // block for as long as the host hangs.
  if (open_streams > 0) ::kill(pid, SIGKILL);
  ::waitpid(pid, &wstatus, 0);
  // Held open until the host has ended, so such a run shows that the host stopped without seeing
  // an end of input.
  if (keep_open) ::close(in[1]);
  writer.join();
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  // Both conditions count: a host killed at the deadline did not exit, and one that exited while a
  // stream stayed open past the deadline is reported as -1 too.
  if (WIFEXITED(wstatus) && open_streams == 0) run.status = WEXITSTATUS(wstatus);
  std::size_t at = 0;
  // The position moves only past complete frames, so the subtraction cannot wrap. The reply
  // {"status":"saved"} has 18 bytes and moves it by 22.
  while (stdout_bytes.size() - at >= 4) {
    std::uint32_t length = 0;
    std::memcpy(&length, stdout_bytes.data() + at, 4);
    if (stdout_bytes.size() - at - 4 < length) break;
    run.replies.push_back(json::parse(stdout_bytes.substr(at + 4, length)));
    at += 4 + length;
  }
  // Leftover bytes, be it part of a header or of a body, leave the position short of the size.
  EXPECT_EQ(at, stdout_bytes.size()) << "a reply was cut short";
  return run;
}

// The host (behind `tracer`, a program that traces it) with XDG_CONFIG_HOME set to `config`, its
// input and output left open to the test.
struct LiveHost {
  // With a tracer this is the tracer's process, not the host's. The test that receives the struct
  // has to reap the process and close both descriptors.
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

LiveHost start_host(const std::filesystem::path& config, std::vector<std::string> tracer = {}) {
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // No one reads the errors of a live host, and an unread pipe could fill up and block it.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
  env.push_back("XDG_CONFIG_HOME=" + config.string());
  // A sanitized host checks for leaks as it exits by stopping itself to be scanned, which a traced
  // process cannot: the check would end it with a fatal error instead.
  if (!tracer.empty()) {
    // Options are separated by colons and a later one overrides an earlier one, so appending keeps
    // whatever else the environment asked for.
    const auto options = std::find_if(env.begin(), env.end(),
                                      [](const std::string& e) { return e.starts_with("LSAN_OPTIONS="); });
    if (options == env.end())
      env.emplace_back("LSAN_OPTIONS=detect_leaks=0");
    else
      options->append(":detect_leaks=0");
  }
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The host's path is the last word of the command: the argument of the tracer, or the program
  // itself when there is none.
  tracer.emplace_back(MIVO_EXTENSION_HOST_PATH);
  std::vector<char*> argv;
  argv.reserve(tracer.size() + 1);
  for (std::string& word : tracer) argv.push_back(word.data());
  argv.push_back(nullptr);
  LiveHost host;
  // The p variant searches PATH, which lets a tracer be given by its bare name.
  const int spawned = ::posix_spawnp(&host.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The process id is unspecified after a failed spawn. No test failure is raised here, so that
  // the caller can choose between failing and skipping.
  if (spawned != 0) host.pid = -1;
  host.in = in[1];
  host.out = out[0];
  return host;
}

// The next reply the host writes (at most 10 s); empty when none came.
std::string next_reply(const LiveHost& host) {
  // This buffer ends with the call, and bytes read beyond the first reply go with it. Call it with
  // one reply outstanding, as the tests here do.
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::uint32_t length = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // A reply may arrive in pieces, so header and body are checked again after each read, before
    // waiting for more.
    if (bytes.size() >= 4) {
      std::memcpy(&length, bytes.data(), 4);
      if (bytes.size() - 4 >= length) return bytes.substr(4, length);
    }
    pollfd p{host.out, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(host.out, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return {};
}

std::filesystem::path queue_file(const std::filesystem::path& config) {
  return config / "Mivo" / "app-group" / "group.com.ondrel.MivoMac.json";
}

// What the application finds in the store (saves appended since its last write included).
json stored(const std::filesystem::path& config) {
  const auto store = AppGroupStore::open(queue_file(config).parent_path());
  json values = json::object();
  store->update([&](AppGroupStore::Transaction& t) {
    // Only these names are looked up, and an absent one is left out of the result, so that a test
    // can compare the whole object.
    for (const char* key : {"pendingSafariSaves", "pendingShareSaves", "other"})
      if (std::optional<json> value = t.value(key)) values[key] = *value;
  });
  return values;
}

void store(const std::filesystem::path& config, const std::string& bytes) {
  std::filesystem::create_directories(queue_file(config).parent_path());
  // The stream is a temporary: the bytes are flushed and the file is closed at the end of this
  // statement, before a host starts.
  std::ofstream(queue_file(config), std::ios::binary) << bytes;
}

// The queue as stored with each handler entry's request key taken out; fails unless every entry
// of `queue` had a usable key of its own.
json without_keys(json queue) {
  // Keys are compared within one call only. The queue is taken by value, so erasing them leaves
  // the caller's JSON as it was.
  std::set<std::string> keys;
  for (json& entry : queue) {
    const auto found = entry.find(kRequestKeyField);
    if (found == entry.end()) {
      ADD_FAILURE() << "an entry without a request key: " << entry.dump();
      continue;
    }
    // The key is decoded alone, in an entry made for it; an empty result counts as unusable.
    SaveEntry decoded{{std::string(kRequestKeyField), found->get<std::string>()}};
    EXPECT_FALSE(request_key(decoded).empty()) << entry.dump();
    EXPECT_TRUE(keys.insert(found->get<std::string>()).second) << "a key given twice: " << entry.dump();
    entry.erase(found);
  }
  return queue;
}

std::size_t count_lines(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  // This counts occurrences, which equals lines as long as the needle stands at most once in each.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(HostProgram, AnswersEveryMessageAndQueuesTheSaves) {
  mivo_testing::TempDir config;
  // Each message gets one reply, unreadable ones included, so replies stay in step with messages.
  // The action is matched by exact case. A url that is empty or not a string counts as missing,
  // while a text that is no web address gets a different message.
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
  // Fatal on a mismatch, because the loop below uses the same index for both lists.
  ASSERT_EQ(run.replies.size(), std::size(exchange));
  for (std::size_t i = 0; i < run.replies.size(); ++i)
    EXPECT_EQ(run.replies[i], json::parse(exchange[i].second)) << i;
  // The same page sent twice is queued twice, a missing title is stored as an empty one, and the
  // tags and extra members are not kept.
  EXPECT_EQ(without_keys(stored(config.path())["pendingSafariSaves"]), json::parse(R"([
      {"url":"https://one.example/a","title":""},
      {"url":"https://two.example/b","title":"Two Title"},
      {"url":"https://two.example/b","title":"Two Title"}])"));

  EXPECT_EQ(count_lines(run.err, "received message: "), std::size(exchange));
  // Six of the twelve messages have exactly this action, and the three refused for their url are
  // logged as well. The newline in the needle shows that nothing follows the action's name.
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
  // In the third case the whole queue starts afresh because of one bad element, though its first
  // entry was readable, while "other" keeps its value.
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
    json after = stored(config.path());
    // The new page is the last of the handler's queue.
    json& saves = after["pendingSafariSaves"];
    // Only the new entry goes through the key check. The older ones were written by the test
    // without keys and would fail it.
    json handlers = without_keys(json::array({saves.back()}));
    saves.back() = handlers.front();
    EXPECT_EQ(after, c.after);
    std::vector<std::string> aside;
    for (const auto& item : std::filesystem::directory_iterator(queue_file(config.path()).parent_path())) {
      if (item.path().filename().string().starts_with("group.com.ondrel.MivoMac.unreadable-")) {
        std::ifstream in(item.path());
        aside.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    // Comparing the whole list also fixes the number of copies: one, byte for byte the old file,
    // or none.
    EXPECT_EQ(aside, c.aside ? std::vector<std::string>{c.before} : std::vector<std::string>{});
  }
}

TEST(HostProgram, TenThousandSavesInARowAreAllQueuedInOrder) {
  mivo_testing::TempDir config;
  constexpr int kSaves = 10000;
  std::string input;
  for (int i = 0; i < kSaves; ++i)
    input += frame(R"({"action":"saveURL","url":"https://many.example/)" + std::to_string(i) + R"("})");
  // The input is about 580 KB and the replies 220,000 bytes, more than a pipe holds by default on
  // Linux, so this run depends on writing and reading at the same time.
  const HostRun run = run_host(config.path(), input);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.replies.size(), std::size_t(kSaves));
  for (const json& reply : run.replies) ASSERT_EQ(reply, json::parse(R"({"status":"saved"})"));
  const json queue = without_keys(stored(config.path())["pendingSafariSaves"]);
  ASSERT_EQ(queue.size(), std::size_t(kSaves));
  for (int i = 0; i < kSaves; ++i)
    ASSERT_EQ(queue[std::size_t(i)],
              json({{"url", "https://many.example/" + std::to_string(i)}, {"title", ""}}));
}

// The host killed the moment it has answered "saved" (its input still open): every page it
// answered is in the queue, the first one in a side file it had just made.
TEST(HostProgram, APageAnsweredSavedOutlivesTheHostKilledRightAfter) {
  mivo_testing::TempDir config;
  // The rounds share one folder: round i must find the i earlier pages and its own as the last.
  for (int i = 0; i < 5; ++i) {
    const LiveHost host = start_host(config.path());
    ASSERT_GT(host.pid, 0);
    const std::string message =
        R"({"action":"saveURL","url":"https://killed.example/)" + std::to_string(i) + R"("})";
    const std::string bytes = frame(message);
    ASSERT_EQ(::write(host.in, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    EXPECT_EQ(json::parse(next_reply(host)), json::parse(R"({"status":"saved"})"));
    ::kill(host.pid, SIGKILL);
    // Waiting ensures that the killed host is gone before the store is opened.
    int status = 0;
    ::waitpid(host.pid, &status, 0);
    ::close(host.in);
    ::close(host.out);
    const json queue = without_keys(stored(config.path())["pendingSafariSaves"]);
    ASSERT_EQ(queue.size(), std::size_t(i + 1));
    EXPECT_EQ(queue.back(), json({{"url", "https://killed.example/" + std::to_string(i)}, {"title", ""}}));
  }
}

// A power cut cannot be made here; what keeps a page through one can be watched: the host syncs
// the line it appended (and the folder of the side file it made) before it writes "saved".
TEST(HostProgram, AnAppendedPageIsSyncedBeforeItIsAnswered) {
  mivo_testing::TempDir config;
  const std::filesystem::path trace = config.file("trace");
  // With -f the host's threads and children are followed too, and -o keeps the trace in a file,
  // away from the pipe that carries the reply.
  const LiveHost host = start_host(config.path(), {"strace", "-f", "-qq", "-o", trace.string(), "-e",
                                                   "trace=openat,write,fsync,fdatasync"});
  if (host.pid <= 0) GTEST_SKIP() << "strace is not installed";
  const std::string bytes = frame(R"({"action":"saveURL","url":"https://synced.example/"})");
  ASSERT_EQ(::write(host.in, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  const std::string reply = next_reply(host);
  ::close(host.in);
  // The trace is read only after the tracer has ended, when the file is complete.
  int status = 0;
  ::waitpid(host.pid, &status, 0);
  ::close(host.out);
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (reply.empty() || lines.empty()) GTEST_SKIP() << "the host cannot be traced here";
  EXPECT_EQ(json::parse(reply), json::parse(R"({"status":"saved"})"));
  // The tracer ends with the host's own status: a clean end of input.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  // The descriptors the side file and the folder were last opened at, and where each was first
  // synced and the reply written.
  const auto descriptor = [](const std::string& line) {
    // A line ending in ") = 5" gives "5". A failed open gives "-1" followed by the error's name,
    // which no sync line can match.
    const std::size_t equals = line.rfind("= ");
    return equals == std::string::npos ? std::string() : line.substr(equals + 2);
  };
  std::string side;
  std::string folder;
  std::ptrdiff_t side_synced = -1;
  std::ptrdiff_t folder_synced = -1;
  std::ptrdiff_t answered = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("openat(") != std::string::npos && line.find("appended.jsonl\"") != std::string::npos)
      side = descriptor(line);
    if (line.find("openat(") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos &&
        line.find("app-group\"") != std::string::npos)
      folder = descriptor(line);
    // The closing bracket is part of the match, so descriptor 5 is not taken for 50; the comma in
    // the search for the reply does the same for descriptor 1.
    if (!side.empty() && side_synced < 0 && line.find("fsync(" + side + ")") != std::string::npos)
      side_synced = std::ptrdiff_t(i);
    if (!folder.empty() && folder_synced < 0 && line.find("fsync(" + folder + ")") != std::string::npos)
      folder_synced = std::ptrdiff_t(i);
    if (answered < 0 && line.find("write(1,") != std::string::npos) answered = std::ptrdiff_t(i);
  }
  ASSERT_FALSE(side.empty()) << "no side file was opened";
  ASSERT_GE(answered, 0) << "no reply was written";
  // A sync that was never seen is -1 and would pass the comparison with the reply's position, so
  // its presence is checked separately.
  EXPECT_GE(side_synced, 0);
  EXPECT_LT(side_synced, answered);
  EXPECT_GE(folder_synced, 0);
  EXPECT_LT(folder_synced, answered);
}

TEST(HostProgram, AnUnavailableStoreFailsSavesOnly) {
  mivo_testing::TempDir config;
  // A regular file at this path makes it impossible to create the folders below it.
  std::ofstream(config.file("Mivo")) << "a file where the folder goes";
  const HostRun run = run_host(config.path(), frame(R"({"action":"saveURL","url":"https://a.example/"})") +
                                                  frame(R"({"action":"getStatus"})"));
  // A save that fails is answered as an error and does not end the host, which goes on to the next
  // message.
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.replies.size(), 2u);
  EXPECT_EQ(run.replies[0],
            json::parse(R"({"status":"error","message":"Mivo could not access its shared capture queue."})"));
  EXPECT_EQ(run.replies[1], json::parse(R"({"status":"active"})"));
}

TEST(HostProgram, RefusesFramesTooLongOrCutShort) {
  // Put before each bad frame: its single answer shows that the host was working and refused only
  // what came after.
  const std::string status = frame(R"({"action":"getStatus"})");
  const std::string two_mib = std::string(2u << 20, ' ');
  struct Case {
    const char* name;
    std::string input;
    bool keep_open;
  };
  // The second case must be refused on its length alone, as the body never comes and the input
  // does not end. The fourth announces 100 bytes and brings 22. The last needs its explicit size
  // of 2, because the literal contains a zero byte.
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
    // A refused frame ends the host with 1, unlike a plain end of input, which gives 0.
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.replies.size(), 1u);
    EXPECT_EQ(run.replies[0], json::parse(R"({"status":"active"})"));
    EXPECT_NE(run.err.find("refused a message"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(queue_file(config.path())));
  }
  // A frame of exactly 1 MiB is still a message.
  mivo_testing::TempDir config;
  std::string body = R"({"action":"saveURL","url":"https://a.example/","title":")";
  // The text so far has 56 bytes and the ending 2, so 1,048,518 letters bring the body to
  // 1,048,576. The four header bytes are not part of the limit; the case above with one byte more
  // is refused.
  body += std::string((1u << 20) - body.size() - 2, 'x') + "\"}";
  const HostRun run = run_host(config.path(), frame(body));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.replies.size(), 1u);
  EXPECT_EQ(run.replies[0], json::parse(R"({"status":"saved"})"));
}

}  // namespace
}  // namespace mivo_safari_extension
