// The handler core's table of messages and replies, what a save appends, what the log may name,
// and which frame bodies count as a message.
#include "mivo_safari_extension/handler.hpp"

#include <gtest/gtest.h>

#include "mivo_safari_extension/native_messaging.hpp"

namespace mivo_safari_extension {
namespace {

using nlohmann::json;

TEST(Handler, AnswersEachMessageAsTheTableSays) {
  struct Case {
    const char* message;  // nullptr: no message
    bool queueOpens;
    const char* reply;
    std::optional<SaveEntry> appended;
  };
  const Case cases[] = {
      {R"({"action":"saveURL","url":"https://a.example/x","title":"A"})", true, R"({"status":"saved"})",
       SaveEntry{{"url", "https://a.example/x"}, {"title", "A"}}},
      {R"({"action":"saveURL","url":"https://a.example/x"})", true, R"({"status":"saved"})",
       SaveEntry{{"url", "https://a.example/x"}, {"title", ""}}},
      {R"({"action":"saveURL","url":"https://a.example/x","title":7})", true, R"({"status":"saved"})",
       SaveEntry{{"url", "https://a.example/x"}, {"title", ""}}},
      {R"({"action":"saveURL","url":"   ","title":" t "})", true, R"({"status":"saved"})",
       SaveEntry{{"url", "   "}, {"title", " t "}}},
      {R"({"action":"saveURL","url":"not a web address"})", true, R"({"status":"saved"})",
       SaveEntry{{"url", "not a web address"}, {"title", ""}}},
      {R"({"action":"saveURL","url":"https://a.example/","title":"T","tags":["x"],"note":"n"})", true,
       R"({"status":"saved"})", SaveEntry{{"url", "https://a.example/"}, {"title", "T"}}},
      {R"({"action":"saveURL","url":42})", true, R"({"status":"error","message":"No URL was provided."})",
       std::nullopt},
      {R"({"action":"saveURL","url":""})", true, R"({"status":"error","message":"No URL was provided."})",
       std::nullopt},
      {R"({"action":"saveURL"})", false, R"({"status":"error","message":"No URL was provided."})",
       std::nullopt},
      {R"({"action":"saveURL","url":"https://a.example/"})", false,
       R"({"status":"error","message":"Mivo could not access its shared capture queue."})", std::nullopt},
      {R"({"action":"getStatus"})", false, R"({"status":"active"})", std::nullopt},
      {R"({"action":"SaveURL","url":"https://a.example/"})", true, R"({"status":"unknown"})", std::nullopt},
      {R"({"action":"getstatus"})", true, R"({"status":"unknown"})", std::nullopt},
      {R"({"action":7,"url":"https://a.example/"})", true, R"({"status":"unknown"})", std::nullopt},
      {R"({"url":"https://a.example/"})", true, R"({"status":"unknown"})", std::nullopt},
      {R"(["saveURL"])", true, R"({"status":"unknown"})", std::nullopt},
      {nullptr, true, R"({"status":"unknown"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "no message");
    std::optional<json> message;
    if (c.message) message = json::parse(c.message);
    std::vector<SaveEntry> appended;
    const json reply = handle_message(message, [&](const SaveEntry& entry) {
      if (!c.queueOpens) return false;
      appended.push_back(entry);
      return true;
    });
    EXPECT_EQ(reply, json::parse(c.reply));
    EXPECT_EQ(appended.size(), c.appended ? 1u : 0u);
    if (c.appended && !appended.empty()) {
      EXPECT_EQ(appended[0], *c.appended);
    }
  }
}

TEST(Handler, LogNamesOnlyTheAction) {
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
  EXPECT_TRUE(parse_message("{\"title\":\"caf\xc3\xa9\"}"));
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
