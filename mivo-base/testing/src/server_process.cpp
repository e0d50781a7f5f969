#include "mivo_testing/server_process.hpp"

#include "mivo_testing/loopback.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "mivo_base/mutex.hpp"
#include "mivo_curl/header_list.hpp"

extern char** environ;

namespace mivo_testing {
namespace {

using namespace std::chrono_literals;

// Appends what `fd` has to `into`, waiting at most until `deadline`; false at end of stream or timeout.
bool pump(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
  pollfd p{fd, POLLIN, 0};
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (ms.count() <= 0 || ::poll(&p, 1, static_cast<int>(ms.count())) <= 0) return false;
  char buf[4096];
  const auto n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::size_t collect_body(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Header lines of the last (non-interim) answer.
std::size_t collect_header(char* data, std::size_t size, std::size_t n, void* out) {
  auto& reply = *static_cast<Reply*>(out);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    reply.headers.clear();
    reply.protocol = line.substr(0, line.find(' '));
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    reply.headers[lower(line.substr(0, colon))] = value;
  }
  return size * n;
}

}  // namespace

std::string server_program() { return MIVO_ZUVADUV_PATH; }

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_extra) {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC) | ::pipe2(out, O_CLOEXEC) | ::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "MIVO_") env.emplace_back(*e);
  for (const auto& [key, value] : env_extra) {
    auto& entry = env.emplace_back(key);
    entry += '=';
    entry += value;
  }
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  EXPECT_EQ(posix_spawnp(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data()), 0) << argv[0];
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  stdin_ = in[1];
  out_.fd = out[0];
  err_.fd = err[0];
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {stdin_, out_.fd, err_.fd})
    if (fd >= 0) ::close(fd);
}

void Child::write_stdin(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const auto n = ::write(stdin_, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(stdin_);
  stdin_ = -1;
}

std::string Child::read_until(Stream& stream, const std::function<bool(const std::string&)>& done,
                              std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    for (std::size_t nl; (nl = stream.pending.find('\n')) != std::string::npos;) {
      auto line = stream.pending.substr(0, nl);
      stream.pending.erase(0, nl + 1);
      stream.seen += line + "\n";
      if (done(line)) return line;
    }
    if (!pump(stream.fd, stream.pending, deadline)) return {};
  }
}

void Child::drain(Stream& stream, std::chrono::steady_clock::time_point deadline) {
  while (pump(stream.fd, stream.pending, deadline)) {
  }
  stream.seen += stream.pending;
  stream.pending.clear();
}

std::string Child::read_stdout_until(const std::function<bool(const std::string&)>& done,
                                     std::chrono::seconds limit) {
  return read_until(out_, done, limit);
}

std::string Child::read_stderr_until(const std::function<bool(const std::string&)>& done,
                                     std::chrono::seconds limit) {
  return read_until(err_, done, limit);
}

int Child::wait(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  drain(out_, deadline);
  drain(err_, deadline);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool is_event(const std::string& line, const std::string& name) {
  if (line.rfind('{', 0) != 0) return false;
  const auto value = json::parse(line, nullptr, false);
  return value.is_object() && value.value("event", "") == name;
}

namespace {
// The request's header lines as one curl list; std::bad_alloc when curl could not take a line.
mivo_curl::HeaderList header_list(const std::vector<std::string>& headers) {
  mivo_curl::HeaderList list;
  for (const auto& h : headers) {
    if (!mivo_curl::append_header(list, h.c_str())) throw std::bad_alloc();
  }
  return list;
}

// The options every test request shares: headers, no certificate checks, a bound on time, the protocol.
void set_common_options(CURL* handle, curl_slist* list, Proto proto) {
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                   proto == Proto::Http1   ? CURL_HTTP_VERSION_1_1
                   : proto == Proto::Http2 ? CURL_HTTP_VERSION_2TLS
                                           : CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE);
}
}  // namespace

Reply request(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
              const std::string& body, Proto proto) {
  const mivo_curl::HeaderList list = header_list(headers);
  CURL* handle = curl_easy_init();
  Reply reply;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  // A HEAD's answer has no body, whatever length its head names.
  if (method == "HEAD") curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  set_common_options(handle, list.get(), proto);
  if (!body.empty()) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply);
  const auto code = curl_easy_perform(handle);
  EXPECT_EQ(code, CURLE_OK) << method << " " << url << ": " << curl_easy_strerror(code);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(handle);
  return reply;
}

Multiplexed multiplexed_get(const std::vector<std::string>& urls, const std::vector<std::string>& headers,
                            Proto proto) {
  Multiplexed out;
  out.replies.resize(urls.size());
  const mivo_curl::HeaderList list = header_list(headers);
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  std::vector<CURL*> handles;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, urls[i].c_str());
    set_common_options(handle, list.get(), proto);
    // Each waits for the first connection to say it multiplexes rather than open its own.
    curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &out.replies[i].body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &out.replies[i]);
    curl_multi_add_handle(multi, handle);
    handles.push_back(handle);
  }
  for (int running = 1; running > 0;) {
    const auto code = curl_multi_perform(multi, &running);
    EXPECT_EQ(code, CURLM_OK) << curl_multi_strerror(code);
    if (code != CURLM_OK) break;
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE)
      EXPECT_EQ(message->data.result, CURLE_OK) << curl_easy_strerror(message->data.result);
  }
  for (std::size_t i = 0; i < handles.size(); ++i) {
    curl_easy_getinfo(handles[i], CURLINFO_RESPONSE_CODE, &out.replies[i].status);
    long opened = 0;
    curl_easy_getinfo(handles[i], CURLINFO_NUM_CONNECTS, &opened);
    out.connections += opened;
    curl_multi_remove_handle(multi, handles[i]);
    curl_easy_cleanup(handles[i]);
  }
  curl_multi_cleanup(multi);
  return out;
}

namespace {
struct Endless {
  std::uint64_t left = 0;
  std::uint64_t sent = 0;
  Reply* reply = nullptr;
  std::optional<std::uint64_t> sent_before_answer;
};
std::size_t endless_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* e = static_cast<Endless*>(user);
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, e->left));
  if (!e->sent_before_answer && e->reply->status == 0 && !e->reply->protocol.empty())
    e->sent_before_answer = e->sent;
  std::memset(buffer, 'x', n);
  e->left -= n;
  e->sent += n;
  return n;
}
}  // namespace

StreamedReply stream_request(const std::string& method, const std::string& url,
                             const std::vector<std::string>& headers, std::uint64_t body_bytes, Proto proto) {
  const mivo_curl::HeaderList list = header_list(headers);
  CURL* handle = curl_easy_init();
  StreamedReply out;
  Endless source;
  source.left = body_bytes;
  source.reply = &out.reply;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  set_common_options(handle, list.get(), proto);
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, endless_read);
  curl_easy_setopt(handle, CURLOPT_READDATA, &source);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &out.reply.body);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &out.reply);
  out.result = curl_easy_strerror(curl_easy_perform(handle));
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &out.reply.status);
  out.sent = source.sent;
  out.sent_before_answer = source.sent_before_answer.value_or(source.sent);
  curl_easy_cleanup(handle);
  return out;
}

bool memory_is_measured() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

std::uint64_t resident_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
  return 0;
}

bool reset_peak_resident(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

Server::Server(ServerOptions options) : token_(std::move(options.token)) {
  if (options.data_dir.empty()) {
    temp_ = std::make_unique<TempDir>();
    data_dir_ = temp_->path() / "data";
  } else {
    data_dir_ = options.data_dir;
  }
  std::vector<std::string> argv = options.launcher;
  for (const std::string& arg : {server_program(), std::string("--data-dir"), data_dir_.string(),
                                 std::string("--port"), std::string("0")})
    argv.push_back(arg);
  if (!options.embeddings) argv.emplace_back("--no-embeddings");
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  child_ = std::make_unique<Child>(argv, options.env);
  child_->write_stdin(options.stdin_text);
  const auto line = child_->read_stdout_until([](const std::string& l) { return is_event(l, "ready"); });
  EXPECT_FALSE(line.empty()) << child_->out();
  if (!line.empty()) ready = json::parse(line);
}

Server::Server(std::vector<std::string> args, std::map<std::string, std::string> env, std::string stdin_text)
    : Server([&] {
        ServerOptions options;
        options.args = std::move(args);
        options.env = std::move(env);
        options.stdin_text = std::move(stdin_text);
        return options;
      }()) {}

ServerOptions Server::plain(std::string token, std::vector<std::string> extra) {
  ServerOptions options;
  options.args = {"--no-tls", "--token", token};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.token = std::move(token);
  return options;
}

Reply Server::call(const std::string& method, const std::string& path, const std::string& body,
                   const std::vector<std::string>& headers) const {
  std::vector<std::string> all;
  if (!token_.empty()) all.push_back("Authorization: Bearer " + token_);
  if (!body.empty()) all.emplace_back("Content-Type: application/json");
  all.insert(all.end(), headers.begin(), headers.end());
  return request(method, v2(path), all, body);
}

Exit run_to_exit(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const std::string& stdin_text) {
  std::vector<std::string> argv{server_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child(argv, env);
  child.write_stdin(stdin_text);
  const int status = child.wait();
  return {status, child.out(), child.err()};
}

StubServer::StubServer(std::function<StubReply(const StubRequest&)> handler) : handler_(std::move(handler)) {
  const auto listener = listen_on_loopback(64);
  fd_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] { serve(); });
}

StubServer::StubServer(int status, std::string body)
    : StubServer([status, body = std::move(body)](const StubRequest&) { return StubReply{status, body}; }) {}

StubServer::~StubServer() {
  stop_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  thread_.join();
  ::close(fd_);
}

std::vector<StubRequest> StubServer::requests() const {
  mivo_base::MutexLock lock(mutex_);
  return requests_;
}

void StubServer::serve() {
  while (!stop_) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string in;
    char buf[8192];
    std::size_t head_end = std::string::npos, want = std::string::npos;
    while (want == std::string::npos || in.size() < want) {
      const auto n = ::read(client, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      if (head_end == std::string::npos) {
        head_end = in.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          const auto head = lower(in.substr(0, head_end));
          const auto length = head.find("content-length:");
          want = head_end + 4 + (length == std::string::npos ? 0 : std::stoul(head.substr(length + 15)));
        }
      }
    }
    StubRequest request;
    if (head_end != std::string::npos) {
      std::istringstream lines(in.substr(0, head_end));
      std::string line;
      std::getline(lines, line);
      const auto sp = line.find(' ');
      request.method = line.substr(0, sp);
      request.path = line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1);
      while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const auto colon = line.find(':'); colon != std::string::npos) {
          auto value = line.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          request.headers[lower(line.substr(0, colon))] = value;
        }
      }
      request.body = in.substr(head_end + 4);
    }
    const auto reply = handler_(request);
    {
      mivo_base::MutexLock lock(mutex_);
      requests_.push_back(std::move(request));
    }
    const std::string location = reply.location.empty() ? "" : "\r\nLocation: " + reply.location;
    const std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                            " Stub\r\nContent-Type: " + reply.content_type + location +
                            "\r\nConnection: close\r\nContent-Length: " + std::to_string(reply.body.size()) +
                            "\r\n\r\n" + reply.body;
    for (std::size_t sent = 0; sent < out.size();) {
      const auto n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(client);
  }
}

json chat_answer(const std::string& content) {
  return {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
}

}  // namespace mivo_testing
