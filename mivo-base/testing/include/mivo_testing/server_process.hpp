// Test support for end-to-end tests of mivo-zuvaduv: child processes with
// piped standard streams, a running server on a free loopback port, HTTP
// requests through libcurl, and a loopback HTTP stub for upstream services.
// The program is the build's mivo-zuvaduv; a test using Server or run_to_exit
// depends on that target. Each object belongs to the test thread that made it,
// except StubServer, whose handler runs on its own thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_testing {

using nlohmann::json;

// A child process with pipes on its standard streams; killed when this ends.
// The environment is the test's own without MIVO_* variables, plus `env_extra`.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_extra);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Writes `data` to standard input and closes it.
  void write_stdin(const std::string& data);
  // Reads standard output until a line satisfies `done` (returned) or the limit passes ("").
  std::string read_stdout_until(const std::function<bool(const std::string&)>& done,
                                std::chrono::seconds limit = std::chrono::seconds(60));
  // The same for standard error.
  std::string read_stderr_until(const std::function<bool(const std::string&)>& done,
                                std::chrono::seconds limit = std::chrono::seconds(60));
  // Waits for the exit; returns the exit status (-1 when killed) and collects both streams.
  int wait(std::chrono::seconds limit = std::chrono::seconds(60));

  // What was read so far of standard output and error.
  const std::string& out() const { return out_.seen; }
  const std::string& err() const { return err_.seen; }
  pid_t pid() const { return pid_; }

 private:
  struct Stream {
    int fd = -1;
    std::string pending, seen;
  };
  static std::string read_until(Stream& stream, const std::function<bool(const std::string&)>& done,
                                std::chrono::seconds limit);
  static void drain(Stream& stream, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int stdin_ = -1;
  Stream out_, err_;
};

// The path of the build's mivo-zuvaduv.
std::string server_program();

// True when `line` is a JSON event line named `name`.
bool is_event(const std::string& line, const std::string& name);

struct Reply {
  long status = 0;
  std::string protocol;                        // "HTTP/1.1" or "HTTP/2"
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  json js() const { return json::parse(body, nullptr, false); }
};

enum class Proto { Http1, Http2, Http2PriorKnowledge };

// One request; TLS certificates are not verified. A transport failure fails the test.
Reply request(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
              const std::string& body = {}, Proto proto = Proto::Http1);

// GETs of every url at once over one HTTP/2 connection (its streams interleaved), in the order
// given; `connections` is how many connections libcurl opened for them (1 when they shared one).
struct Multiplexed {
  std::vector<Reply> replies;
  long connections = 0;
};
Multiplexed multiplexed_get(const std::vector<std::string>& urls, const std::vector<std::string>& headers,
                            Proto proto);

// A request whose body of `body_bytes` bytes (no declared length) is produced while it is sent;
// the answer, how many body bytes went out in all and before the answer's status line arrived,
// and libcurl's own result text.
struct StreamedReply {
  Reply reply;
  std::uint64_t sent = 0;
  std::uint64_t sent_before_answer = 0;
  std::string result;
};
StreamedReply stream_request(const std::string& method, const std::string& url,
                             const std::vector<std::string>& headers, std::uint64_t body_bytes, Proto proto);

struct ServerOptions {
  std::vector<std::string> args;           // after --data-dir and --port 0
  std::map<std::string, std::string> env;  // added to the environment
  std::string stdin_text;                  // written to standard input, then closed
  std::filesystem::path data_dir;          // empty: a fresh temporary directory
  std::string token;                       // bearer token that call() sends, if any
  bool embeddings = false;                 // false adds --no-embeddings
  std::vector<std::string> launcher;       // a command that runs the server, e.g. prlimit and its limits
};

// mivo-zuvaduv started on a free loopback port, waited for until its "ready" event.
class Server {
 public:
  explicit Server(ServerOptions options);
  // A server with these arguments, added environment and standard input.
  explicit Server(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                  std::string stdin_text = {});
  // Plain loopback HTTP with the bearer token `token` and these extra arguments.
  static ServerOptions plain(std::string token, std::vector<std::string> extra = {});

  std::string url() const { return ready.value("url", ""); }
  std::string v2(const std::string& path) const { return url() + "/v2" + path; }
  // A request to /v2`path` carrying the bearer token.
  Reply call(const std::string& method, const std::string& path, const std::string& body = {},
             const std::vector<std::string>& headers = {}) const;
  Child& child() { return *child_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }

  json ready;

 private:
  std::unique_ptr<TempDir> temp_;
  std::filesystem::path data_dir_;
  std::string token_;
  std::unique_ptr<Child> child_;
};

// Runs mivo-zuvaduv with `args` to its exit.
struct Exit {
  int status;
  std::string out, err;
};
Exit run_to_exit(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                 const std::string& stdin_text = {});

struct StubRequest {
  std::string method, path, body;
  std::map<std::string, std::string> headers;  // lower-case names
};
struct StubReply {
  StubReply(int status_code = 200, std::string body_text = {}, std::string type = "application/json")
      : status(status_code), body(std::move(body_text)), content_type(std::move(type)) {}
  int status;
  std::string body;
  std::string content_type;
  std::string location;  // sent as a Location header when set
};

// A loopback HTTP/1.1 server answering each request (one per connection) with `handler`;
// keeps every request it saw.
class StubServer {
 public:
  explicit StubServer(std::function<StubReply(const StubRequest&)> handler);
  // Answers every request with `status` and `body`.
  StubServer(int status, std::string body);
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<StubRequest> requests() const;

 private:
  void serve();

  std::function<StubReply(const StubRequest&)> handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable mivo_base::Mutex mutex_;
  std::vector<StubRequest> requests_ GUARDED_BY(mutex_);
  std::thread thread_;
};

// False in sanitizer builds: their own bookkeeping (shadow memory, freed blocks held in quarantine)
// hides what the program itself holds, so resident memory is not measured there.
bool memory_is_measured();

// Resident memory of process `pid` in KiB: `field` "VmRSS" (now) or "VmHWM" (peak); 0 when unknown.
std::uint64_t resident_kib(pid_t pid, const std::string& field);
// Restarts the peak resident memory count of `pid` from its current size; false when refused.
bool reset_peak_resident(pid_t pid);

// A chat-completions answer whose first choice says `content`.
json chat_answer(const std::string& content);

}  // namespace mivo_testing
