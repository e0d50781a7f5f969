// The handler core's table of messages and replies, what a save appends, what the log may name,
// and which frame bodies count as a message.
#include "mivo_safari_extension/handler.hpp"

#include <gtest/gtest.h>

#include "mivo_safari_extension/native_messaging.hpp"

namespace mivo_safari_extension {
namespace {

using nlohmann::json;

TEST(Handler, AnswersEachMessageAsTheTableSays) {
  constexpr AppendOutcome ok = AppendOutcome::appended;
  constexpr AppendOutcome down = AppendOutcome::unavailable;
  struct Case {
    const char* message;  // nullptr: no message
    AppendOutcome queue;
    const char* reply;
    std::optional<SaveEntry> appended;
  };
  // A title that is missing or not text is saved as an empty one, while a URL that is not text
  // counts as missing. Other fields are dropped from the entry, and action names must match in
  // case.
  const Case cases[] = {
      {R"({"action":"saveURL","url":"https://a.example/x","title":"A"})", ok, R"({"status":"saved"})",
       SaveEntry{{"url", "https://a.example/x"}, {"title", "A"}}},
      {R"({"action":"saveURL","url":"https://a.example/x"})", ok, R"({"status":"saved"})",
       SaveEntry{{"url", "https://a.example/x"}, {"title", ""}}},
      {R"({"action":"saveURL","url":"https://a.example/x","title":7})", ok, R"({"status":"saved"})",
       SaveEntry{{"url", "https://a.example/x"}, {"title", ""}}},
      {R"({"action":"saveURL","url":"https://a.example/","title":"T","tags":["x"],"note":"n"})", ok,
       R"({"status":"saved"})", SaveEntry{{"url", "https://a.example/"}, {"title", "T"}}},
      {R"({"action":"saveURL","url":42})", ok, R"({"status":"error","message":"No URL was provided."})",
       std::nullopt},
      {R"({"action":"saveURL","url":""})", ok, R"({"status":"error","message":"No URL was provided."})",
       std::nullopt},
      {R"({"action":"saveURL"})", down, R"({"status":"error","message":"No URL was provided."})",
       std::nullopt},
      {R"({"action":"saveURL","url":"https://a.example/"})", down,
       R"({"status":"error","message":"Mivo could not access its shared capture queue."})", std::nullopt},
      {R"({"action":"saveURL","url":"https://a.example/"})", AppendOutcome::full,
       R"({"status":"error","message":"Mivo's capture queue is full. Open Mivo to save the pages waiting in it, then try again."})",
       std::nullopt},
      {R"({"action":"getStatus"})", down, R"({"status":"active"})", std::nullopt},
      {R"({"action":"SaveURL","url":"https://a.example/"})", ok, R"({"status":"unknown"})", std::nullopt},
      {R"({"action":"getstatus"})", ok, R"({"status":"unknown"})", std::nullopt},
      {R"({"action":7,"url":"https://a.example/"})", ok, R"({"status":"unknown"})", std::nullopt},
      {R"({"url":"https://a.example/"})", ok, R"({"status":"unknown"})", std::nullopt},
      {R"(["saveURL"])", ok, R"({"status":"unknown"})", std::nullopt},
      {nullptr, ok, R"({"status":"unknown"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "no message");
    std::optional<json> message;
    // A null pointer leaves the optional empty, which means no message at all and differs from a
    // JSON null.
    if (c.message) message = json::parse(c.message);
    std::vector<SaveEntry> appended;
    const json reply = handle_message(message, [&](const SaveEntry& entry) {
      // Records an entry only when the row reports success, so rows that are down or full expect
      // none recorded.
      if (c.queue == AppendOutcome::appended) appended.push_back(entry);
      return c.queue;
    });
    EXPECT_EQ(reply, json::parse(c.reply));
    EXPECT_EQ(appended.size(), c.appended ? 1u : 0u);
    // The size check above does not stop the test, so an empty list must be kept away from the
    // index below.
    if (c.appended && !appended.empty()) {
      EXPECT_EQ(appended[0], *c.appended);
    }
  }
}

// Only what the application can save is queued; anything else is refused at once instead of
// being answered "saved" and dropped later.
TEST(Handler, QueuesOnlyWebAddressesTheApplicationCanSave) {
  const json not_web = {{"status", "error"}, {"message", kNotWebAddressMessage}};
  const json too_long = {{"status", "error"}, {"message", kURLTooLongMessage}};
  const std::string longest = "https://a.example/" + std::string(kMaxURLLength - 18, 'p');
  // Surrounding spaces are refused, not trimmed. A user name, port or path does not make up for an
  // empty host, and a percent sign needs two hex digits after it. An upper-case scheme, a
  // bracketed IPv6 host and raw UTF-8 are accepted.
  const std::pair<std::string, json> cases[] = {
      {"javascript:alert(1)", not_web},
      {"JavaScript://a.example/%0Aalert(1)", not_web},
      {"data:text/html,<b>x</b>", not_web},
      {"file:///etc/passwd", not_web},
      {"ftp://a.example/f", not_web},
      {"about:blank", not_web},
      {"   ", not_web},
      {" https://a.example/", not_web},
      {"https://a.example/a b", not_web},
      {"https://a.example/\n", not_web},
      {"https://a.example/<script>", not_web},
      {"https://a.example/%zz", not_web},
      {"not a web address", not_web},
      {"http://", not_web},
      {"https:///path", not_web},
      {"https://user@/x", not_web},
      {"https://:443/", not_web},
      {"https://[::1/", not_web},
      {"https://a.example/" + std::string(std::size_t{900} * 1024, 'x'), too_long},
      {longest + "p", too_long},
      {longest, {{"status", "saved"}}},
      {"HTTPS://A.example/Path?q=1#top", {{"status", "saved"}}},
      {"http://user:pw@a.example:8080/%E2%82%AC", {{"status", "saved"}}},
      {"http://[2001:db8::1]:8080/", {{"status", "saved"}}},
      {"https://caf\xc3\xa9.example/", {{"status", "saved"}}},
  };
  for (const auto& [url, expected] : cases) {
    // Shortened because one of the URLs is 900 KiB long.
    SCOPED_TRACE(url.substr(0, 60));
    const json message = {{"action", "saveURL"}, {"url", url}};
    int appended = 0;
    const json reply = handle_message(message, [&](const SaveEntry&) {
      ++appended;
      // The queue accepts everything here, so each refusal comes from the check of the URL itself.
      return AppendOutcome::appended;
    });
    EXPECT_EQ(reply, expected);
    // A refused URL must not reach the queue at all, and an accepted one must reach it exactly
    // once.
    EXPECT_EQ(appended, expected["status"] == "saved" ? 1 : 0);
  }
}

TEST(Handler, LogNamesOnlyTheAction) {
  // The action is text from the message and could itself hold a private address, so only known
  // names are logged as they are. A value that is not text is treated like an unknown name, while
  // a missing one is told apart.
  const std::pair<const char*, std::string_view> cases[] = {
      {R"({"action":"saveURL","url":"https://secret.example/","title":"Private"})", "saveURL"},
      {R"({"action":"getStatus"})", "getStatus"},
      {R"({"action":"https://secret.example/"})", "unknown action"},
      {R"({"action":["x"]})", "unknown action"},
      {R"({"url":"https://secret.example/"})", "no action"},
  };
  for (const auto& [message, logged] : cases)
    EXPECT_EQ(loggable_action(json::parse(message)), logged) << message;
  EXPECT_EQ(loggable_action(std::nullopt), "no message");
}

TEST(Handler, OnlyAJSONObjectIsAMessage) {
  EXPECT_TRUE(parse_message(R"({"action":"getStatus"})"));
  // The bytes c3 a9 are "é" in UTF-8. The lone e9 below is the same letter in Latin-1, which makes
  // that body invalid.
  EXPECT_TRUE(parse_message("{\"title\":\"caf\xc3\xa9\"}"));
  // "{} {}" shows that nothing may follow the object. The 5000 nested arrays are no object anyway,
  // but the last body is one: 100 arrays inside it are refused for their depth alone.
  for (const std::string& body : {std::string(), std::string("null"), std::string("\"saveURL\""),
                                  std::string("[{}]"), std::string("{\"action\":"), std::string("{} {}"),
                                  std::string("{\"title\":\"caf\xe9\"}"),  // not UTF-8
                                  std::string(5000, '[') + std::string(5000, ']'),
                                  "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}"}) {
    EXPECT_FALSE(parse_message(body)) << body.substr(0, 40);
  }
}

}  // namespace
}  // namespace mivo_safari_extension
