// The chat-completions client against a loopback stub: the request it sends, how it reads answers,
// and each of its errors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_server/ai_chat.hpp"
#include "mivo_testing/loopback.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

using mivo_testing::StubReply;
using mivo_testing::StubRequest;
using mivo_testing::StubServer;
using nlohmann::json;

// Returns the message of the AiError that `call` throws. A call that succeeds gives "no error", so
// a missing failure shows up as a text mismatch; other exceptions pass through and fail the test.
std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const ai::AiError& e) {
    return e.what();
  }
  return "no error";
}

// Checks one exchange in full: what the client makes of the answer, then the method, path, headers
// and body the stub received.
TEST(ChatClient, SendsTheExactRequestAndReadsTheAnswer) {
  StubServer stub(
      200,
      R"({"choices":[{"message":{"content":"hi"}}],"usage":{"prompt_tokens":12,"completion_tokens":-3}})");
  const auto c = ai::chat_completion(stub.base_url() + "/v1/chat/completions", "m",
                                     {{"system", "S \xE2\x80\x94 \"q\""}, {"user", "U\n"}});
  EXPECT_EQ(c.text, "hi");
  EXPECT_EQ(c.prompt_tokens, 12u);
  // The stub reported -3 tokens; a negative count reads as 0 instead of wrapping round to a huge
  // unsigned number.
  EXPECT_EQ(c.completion_tokens, 0u);
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/v1/chat/completions");
  // Compared byte for byte: keys in sorted order, the dash as raw UTF-8, the quotes and the
  // newline escaped.
  EXPECT_EQ(sent.body,
            "{\"messages\":[{\"content\":\"S \xE2\x80\x94 "
            "\\\"q\\\"\",\"role\":\"system\"},{\"content\":\"U\\n\",\"role\":"
            "\"user\"}],\"model\":\"m\",\"stream\":false,\"temperature\":0.3}");
  EXPECT_EQ(sent.headers.at("content-type"), "application/json");
  EXPECT_EQ(sent.headers.at("accept"), "application/json");
  EXPECT_FALSE(sent.headers.contains("authorization"));
  // An Expect header would ask the server for a go-ahead before the body is sent.
  EXPECT_FALSE(sent.headers.contains("expect"));
}

// Exercises the parsing helpers directly, without a server.
TEST(ChatClient, AnswerTextAndUsage) {
  struct Case {
    const char* answer;
    std::optional<std::string> text;
  };
  // An empty string is still an answer. In a list of parts the texts are joined, even from a part
  // without a type, so "a" and "b" give "ab"; a list with no text gives nothing, although the
  // choice has a `text` of its own. Content that is missing or a number falls back to that `text`.
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":""}}]})", ""},
      {R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"type":"image"},{"text":"b"}]}}]})",
       "ab"},
      {R"({"choices":[{"message":{"content":[{"type":"image"}]},"text":"x"}]})", std::nullopt},
      {R"({"choices":[{"text":"legacy"}]})", "legacy"},
      {R"({"choices":[]})", std::nullopt},
      {R"({"choices":[{"message":{"content":3},"text":"t"}]})", "t"},
  };
  for (const auto& c : cases) EXPECT_EQ(ai::answer_text(json::parse(c.answer)), c.text) << c.answer;
  // A count of 1.5 is no whole number and reads as 0, while the valid count beside it is kept.
  EXPECT_EQ(ai::usage(json::parse(R"({"usage":{"prompt_tokens":1.5,"completion_tokens":7}})")),
            std::make_pair(std::uint64_t{0}, std::uint64_t{7}));
  // The limit counts characters, not bytes, and the ellipsis appears only when something was cut:
  // the four-byte emoji below survives a limit of 1 whole.
  EXPECT_EQ(ai::truncate("abcde", 5), "abcde");
  EXPECT_EQ(ai::truncate("abcde", 4), "abcd\xE2\x80\xA6");
  EXPECT_EQ(ai::truncate("\xF0\x9F\x98\x80"
                         "b",
                         1),
            "\xF0\x9F\x98\x80\xE2\x80\xA6");
}

TEST(ChatClient, EachErrorText) {
  const std::string long_body(1000, 'e');
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // The long body is quoted up to 400 characters plus an ellipsis, and the stray 0xFF byte becomes
  // U+FFFD. The 302 is reported as an error like any other status, and a 200 without a usable
  // choice quotes its body.
  const std::vector<Case> cases{
      {500, long_body, "the AI endpoint returned HTTP 500: " + std::string(400, 'e') + "\xE2\x80\xA6"},
      {503, "short \xFF", "the AI endpoint returned HTTP 503: short \xEF\xBF\xBD"},
      {302, "moved", "the AI endpoint returned HTTP 302: moved"},
      {200, R"({"choices":[]})", R"(the AI endpoint returned an unexpected body: {"choices":[]})"},
  };
  for (const auto& c : cases) {
    StubServer stub(c.status, c.body);
    EXPECT_EQ(error_of([&] { ai::chat_completion(stub.base_url() + "/chat/completions", "m", {}); }),
              c.error);
  }
  // Only the start of the message is compared, since what follows describes the parse failure;
  // rfind with position 0 matches nowhere but at the start.
  StubServer not_json(200, "hello");
  EXPECT_EQ(error_of([&] {
              ai::chat_completion(not_json.base_url(), "m", {});
            }).rfind("the AI endpoint returned an unexpected body: not JSON: ", 0),
            0u);

  // Nothing listening: the message names the full request address.
  std::string closed;
  {
    // The stub lives only for this block: it provides a port that was just in use and has no
    // listener afterwards.
    StubServer gone(200, "{}");
    closed = gone.base_url() + "/v1/chat/completions";
  }
  EXPECT_EQ(error_of([&] {
              ai::chat_completion(closed, "m", {});
            }).rfind("could not reach the AI endpoint at " + closed + ": ", 0),
            0u);
  // A scheme that is not HTTP fails with the same wording as an unreachable host.
  EXPECT_EQ(error_of([&] {
              ai::chat_completion("ftp://127.0.0.1/x", "m", {});
            }).rfind("could not reach the AI endpoint at ftp://127.0.0.1/x: ", 0),
            0u);
}

// Covers the wait for response headers, the cap on how much body is read, and the length of error
// messages.
TEST(ChatClient, DeadlinesAndBodyCap) {
  // The answer comes long after the deadline, so a loaded machine still tells the two apart.
  StubServer slow([](const StubRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    return StubReply{200, R"({"choices":[{"text":"late"}]})"};
  });
  ai::ChatOptions quick;
  quick.header_timeout = std::chrono::seconds(1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of([&] { ai::chat_completion(slow.base_url(), "m", {}, quick); }),
            "the AI endpoint did not answer within 1 seconds");
  // The bound lies between the 1 second deadline and the 6 second reply, so it shows that the call
  // gave up by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5000));

  // Only the first bytes of a body are parsed: a 5 MiB answer is cut and no longer JSON, and the
  // error quotes no more than 400 characters of it, whatever the kind of failure.
  const std::string big = R"({"choices":[{"text":")" + std::string(5 << 20, 'x') + "\"}]}";
  StubServer huge(200, big);
  const std::string cut = error_of([&] { ai::chat_completion(huge.base_url(), "m", {}); });
  EXPECT_EQ(cut.rfind("the AI endpoint returned an unexpected body: not JSON: ", 0), 0u);
  // 600 bytes leave room for the fixed wording and the 400 quoted ASCII characters with their
  // ellipsis, yet are far below the size of the body.
  EXPECT_LT(cut.size(), 600u);
  // Two more ways to fail with a huge body: an error status, and an object whose choice holds no
  // answer. Both bodies are longer than the quote, so an ellipsis has to be present.
  for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
           {500, std::string(5 << 20, 'g')},
           {200, R"({"choices":[{"nothing":")" + std::string(1 << 20, 'n') + "\"}]}"}}) {
    StubServer garbage(status, body);
    const std::string text = error_of([&] { ai::chat_completion(garbage.base_url(), "m", {}); });
    EXPECT_LT(text.size(), 600u) << status;
    EXPECT_NE(text.find("\xE2\x80\xA6"), std::string::npos) << status;
  }
  ai::ChatOptions small;
  // Of the eight bytes only "abcd" is kept. The message has no ellipsis, because those four
  // characters are within the quoting limit.
  small.max_body_bytes = 4;
  StubServer failing(500, "abcdefgh");
  EXPECT_EQ(error_of([&] { ai::chat_completion(failing.base_url(), "m", {}, small); }),
            "the AI endpoint returned HTTP 500: abcd");
}

// A loopback listener that answers one request with a head and the first bytes of a body, then stalls.
class StallingServer {
 public:
  // The listener is stored in fd_ before the thread starts, because the thread reads fd_ to accept
  // its one client.
  StallingServer() {
    const auto listener = mivo_testing::listen_on_loopback(4);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      char buf[4096];
      [[maybe_unused]] const auto n = ::read(client, buf, sizeof buf);
      // The head promises 100 bytes of body but only the 10 bytes of `{"choices"` follow, so a
      // client that received the headers in time still waits for the rest.
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"choices\"";
      ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
      [[maybe_unused]] const auto rest = ::read(client, buf, sizeof buf);  // until the client hangs up
      ::close(client);
    });
  }
  // Shutting the listener down wakes the thread if it is still waiting in accept. The descriptor
  // is closed only after the join, so the thread never uses a number that may have been given to
  // another file.
  ~StallingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/chat/completions"; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(ChatClient, TotalDeadlineAndHttps) {
  StallingServer stalling;
  ai::ChatOptions options;
  // The headers arrive at once here, so it is the limit on the whole exchange that ends this call;
  // its message reads the same as for late headers.
  options.total_timeout = std::chrono::seconds(1);
  EXPECT_EQ(error_of([&] { ai::chat_completion(stalling.url(), "m", {}, options); }),
            "the AI endpoint did not answer within 1 seconds");
  // https is spoken (and verified): a listener that answers in plain text fails the handshake.
  StallingServer plain;
  const std::string https = "https" + plain.url().substr(4);
  EXPECT_EQ(error_of([&] {
              ai::chat_completion(https, "m", {});
            }).rfind("could not reach the AI endpoint at " + https + ": ", 0),
            0u);
}

// The stub answers both calls alike, so the test is about the requests: one without a body and one
// with.
TEST(ChatClient, RequestJson) {
  StubServer stub(200, R"({"ok":1})");
  EXPECT_EQ(ai::request_json("GET", stub.base_url() + "/x", std::nullopt), json({{"ok", 1}}));
  EXPECT_EQ(ai::request_json("PUT", stub.base_url() + "/y", json{{"b", 2}, {"a", 1}}), json({{"ok", 1}}));
  const auto seen = stub.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  // A GET carries no body at all.
  EXPECT_EQ(seen[0].body, "");
  EXPECT_FALSE(seen[0].headers.contains("content-length"));
  EXPECT_FALSE(seen[0].headers.contains("content-type"));
  EXPECT_EQ(seen[1].method, "PUT");
  // The members were given as b, a and are sent as a, b, because a JSON object here keeps its keys
  // sorted.
  EXPECT_EQ(seen[1].body, R"({"a":1,"b":2})");
  EXPECT_EQ(seen[1].headers.at("content-type"), "application/json");
}

TEST(ChatClient, BearerIsSentOnlyWhenGiven) {
  // One answer serves both kinds of call: request_json accepts it as plain JSON, and
  // chat_completion finds a choice in it.
  StubServer stub(200, R"({"choices":[{"message":{"content":"ok"}}],"data":1})");
  ai::ChatOptions options;
  options.bearer = "0a1b";
  ai::request_json("GET", stub.base_url() + "/external/x", std::nullopt, options);
  ai::chat_completion(stub.base_url() + "/v1/chat/completions", "m", {{"user", "u"}}, options);
  // The same call without options, to show that the token of the calls before it is not carried
  // over.
  ai::chat_completion(stub.base_url() + "/v1/chat/completions", "m", {{"user", "u"}});
  const auto seen = stub.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer 0a1b");
  EXPECT_EQ(seen[1].headers.at("authorization"), "Bearer 0a1b");
  EXPECT_FALSE(seen[2].headers.contains("authorization"));
}

// Threads of this process, from /proc.
int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The label is 8 characters long; stoi skips the white space between it and the number.
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  // No such line was found; -1 cannot be mistaken for a real count.
  return -1;
}

// Calls that wait on a model hold no thread each: a listener that takes connections and never
// answers keeps a full set of calls waiting beside one driver thread, and each ends by its time limit.
TEST(ModelCalls, WaitingCallsHoldNoThreadAndAFullSetRefusesMore) {
  // Nothing ever calls accept. The backlog of 64 is larger than the 24 calls, so the kernel can
  // still complete all their connections and each call gets as far as waiting for an answer.
  const auto listener = mivo_testing::listen_on_loopback(64);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/chat/completions";
  constexpr std::size_t kSlots = 24;
  // The mutex, the condition variable and the list are declared outside the block that holds
  // `calls`, so they outlive the driver whose callbacks use them.
  mivo_base::Mutex mutex;
  mivo_base::CondVar ended;
  std::vector<std::string> errors;
  // Counted before the driver exists, so its own thread shows up as the one allowed extra.
  const int before = thread_count();
  {
    ai::ModelCalls calls(kSlots);
    ai::ChatOptions options;
    options.header_timeout = std::chrono::seconds(2);
    for (std::size_t i = 0; i < kSlots; ++i)
      ASSERT_TRUE(calls.chat_completion(url, "m", {{"user", "q"}}, options,
                                        [&](std::variant<ai::Completion, ai::AiError> outcome) {
                                          mivo_base::MutexLock guard(mutex);
                                          errors.push_back(std::holds_alternative<ai::AiError>(outcome)
                                                               ? std::get<ai::AiError>(outcome).what()
                                                               : "answered");
                                          ended.notify_all();
                                        }));
    // All 24 slots are taken and none can time out yet, so the next call is refused through its
    // return value.
    EXPECT_FALSE(calls.chat_completion(url, "m", {}, options, [](auto&&) {}));
    // Half a second is long enough for extra threads to show up, and well short of the 2 second
    // limit, so the calls are still waiting when the threads are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(thread_count(), before + 1);
    // The guard is declared after `calls` and so is released before the driver is destroyed;
    // wait_for gives the mutex up while it waits, which lets the callbacks record their outcomes.
    mivo_base::MutexLock guard(mutex);
    ASSERT_TRUE(ended.wait_for(mutex, std::chrono::seconds(20), [&] { return errors.size() == kSlots; }));
  }
  for (const auto& error : errors) EXPECT_EQ(error, "the AI endpoint did not answer within 2 seconds");
  ::close(listener.fd);
}

// A call still waiting when its driver ends is told so.
TEST(ModelCalls, EndingTheDriverEndsItsCalls) {
  // As above, connections succeed but are never answered, so the call is still open when the
  // driver goes away.
  const auto listener = mivo_testing::listen_on_loopback(4);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/chat/completions";
  // Declared outside the block because the callback writes it while `calls` is being destroyed; it
  // is read only after that.
  std::string error;
  {
    ai::ModelCalls calls(2);
    ASSERT_TRUE(
        calls.chat_completion(url, "m", {}, {}, [&](std::variant<ai::Completion, ai::AiError> outcome) {
          error = std::get<ai::AiError>(outcome).what();
        }));
    // Gives the call time to get under way, so that it is ended while waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(error, "could not reach the AI endpoint at " + url + ": the server is stopping");
  ::close(listener.fd);
}

// A driven JSON request sends and answers as the blocking one: the same request on the wire, the
// same parsed answer, the same failure text for a bad status, a body that is no JSON and no peer.
TEST(ModelCalls, RequestJsonAnswersAsTheBlockingCall) {
  // The stub echoes the method and body it received, so equal answers also mean equal requests.
  StubServer stub([](const StubRequest& r) -> StubReply {
    if (r.path == "/fail") return {500, "boom"};
    if (r.path == "/text") return {200, "not json"};
    return {200, json{{"method", r.method}, {"body", r.body}}.dump()};
  });
  // Listening and closing again yields a port with no listener, for the case without a peer.
  const auto closed = mivo_testing::listen_on_loopback(1);
  const std::string gone = "http://127.0.0.1:" + std::to_string(closed.port) + "/x";
  ::close(closed.fd);
  struct Case {
    std::string method, url;
    std::optional<json> body;
  };
  // The cases cover a request with no body, a POST and a PUT, an error status, a body that is not
  // JSON, and an address where nobody answers.
  const std::vector<Case> cases{{"GET", stub.base_url() + "/x", std::nullopt},
                                {"POST", stub.base_url() + "/x", std::nullopt},
                                {"PUT", stub.base_url() + "/y", json{{"b", 2}, {"a", 1}}},
                                {"GET", stub.base_url() + "/fail", std::nullopt},
                                {"GET", stub.base_url() + "/text", std::nullopt},
                                {"GET", gone, std::nullopt}};
  // Turns either outcome into one string, the dumped answer or the error text, so that the two
  // ways of calling can be compared directly.
  const auto text_of = [](const std::variant<json, ai::AiError>& outcome) {
    return std::holds_alternative<json>(outcome) ? std::get<json>(outcome).dump()
                                                 : std::string(std::get<ai::AiError>(outcome).what());
  };
  ai::ModelCalls calls(4);
  for (const auto& c : cases) {
    // The variant needs a value to start with; the call below replaces it, whether it returns or
    // throws an AiError.
    std::variant<json, ai::AiError> blocking = ai::AiError::unreachable(c.url, "not called");
    try {
      blocking = ai::request_json(c.method, c.url, c.body);
    } catch (const ai::AiError& e) {
      blocking = e;
    }
    mivo_base::Mutex mutex;
    mivo_base::CondVar ended;
    std::optional<std::string> driven;
    ASSERT_TRUE(
        calls.request_json(c.method, c.url, c.body, {}, [&](const std::variant<json, ai::AiError>& outcome) {
          mivo_base::MutexLock guard(mutex);
          driven = text_of(outcome);
          ended.notify_all();
        }));
    mivo_base::MutexLock guard(mutex);
    // Waiting for each case before starting the next keeps the stub's requests in a fixed order,
    // which the index checks below rely on.
    ASSERT_TRUE(ended.wait_for(mutex, std::chrono::seconds(20), [&] { return driven.has_value(); }));
    EXPECT_EQ(*driven, text_of(blocking)) << c.method << " " << c.url;
  }
  const auto seen = stub.requests();
  // Five of the six cases reach the stub, each once blocking and once driven, which makes 10; the
  // unreachable address adds none.
  ASSERT_EQ(seen.size(), 10u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Each case reached the stub twice, blocking first: the two requests agree.
    EXPECT_EQ(seen[2 * i].method, seen[2 * i + 1].method);
    EXPECT_EQ(seen[2 * i].body, seen[2 * i + 1].body);
    EXPECT_EQ(seen[2 * i].headers.contains("content-type"), seen[2 * i + 1].headers.contains("content-type"));
  }
  // Odd positions hold the driven requests. A GET without a body sends nothing, a POST without one
  // sends an empty object, and the PUT sends its members sorted.
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[3].body, "{}");
  EXPECT_EQ(seen[5].body, R"({"a":1,"b":2})");
}

}  // namespace
}  // namespace mivo_server
