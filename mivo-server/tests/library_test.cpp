// The pure helpers of the library routes and the process runner of smart import.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "mivo_server/process.hpp"
#include "mivo_server/untrusted.hpp"
#include "routes/library_routes.hpp"

namespace mivo_server {
namespace {

using nlohmann::json;
namespace bm = routes::bookmarks;
namespace si = routes::smart_import;
namespace ext = routes::external;

// Each expectation pins one limit of how save documents are turned into search terms and entity
// matches.
TEST(LibraryHelpers, RelatedTermsAndEntities) {
  json tags = json::array();
  for (int i = 0; i < 10; ++i) tags.push_back("t" + std::to_string(i));
  tags[1] = 5;
  const json doc{{"displayTitle", " " + std::string(300, 'a') + " "}, {"previewText", "  "}, {"tags", tags}};
  // The 300-letter title is trimmed and then cut to 240, the blank preview adds nothing, the
  // number at index 1 is skipped, and t8 and t9 fall beyond the tag limit. The title's cut does
  // not shorten the tags after it.
  EXPECT_EQ(bm::related_terms(doc), std::string(240, 'a') + " t0 t2 t3 t4 t5 t6 t7");
  EXPECT_EQ(bm::related_terms(json::object()), "");

  EXPECT_EQ(bm::entity_key_for("PERSON"), "people");
  EXPECT_EQ(bm::entity_key_for("location"), "places");
  // A plural that is not an alias is just lower-cased, so "Locations" becomes a key of its own and
  // does not join "places".
  EXPECT_EQ(bm::entity_key_for("Locations"), "locations");
  const json named{{"entities", {{"people", {" Zoë Ünal "}}, {"topics", {3, "bread"}}}}};
  // The stored name is trimmed and lower-cased beyond ASCII before it is compared, while the name
  // looked for is passed in lower case already. Without a key, the lists are searched regardless
  // of kind.
  EXPECT_TRUE(bm::bookmark_names_entity(named, "zoë ünal", std::nullopt));
  EXPECT_TRUE(bm::bookmark_names_entity(named, "zoë ünal", "people"));
  EXPECT_FALSE(bm::bookmark_names_entity(named, "zoë ünal", "topics"));
  EXPECT_FALSE(bm::bookmark_names_entity(named, "bread", "locations"));
  // The whole name has to match, so a first name alone finds nothing.
  EXPECT_FALSE(bm::bookmark_names_entity(named, "zoë", std::nullopt));
}

TEST(LibraryHelpers, DailySelectionAndConnectionSentence) {
  std::vector<json> saves;
  saves.reserve(10);
  for (int i = 0; i < 10; ++i) saves.push_back(i);
  // The start fits day * count modulo the library size: 20000 * 2 % 10 = 0, and the next day 20001
  // * 2 % 10 = 2, so successive days move on by one full selection.
  EXPECT_EQ(json(bm::daily_selection(saves, 20000, 2)), json({0, 1}));
  EXPECT_EQ(json(bm::daily_selection(saves, 20001, 2)), json({2, 3}));
  // When more are asked for than exist, each save appears once. The start still uses the requested
  // count: 1 * 5 % 3 = 2, giving 2, 0, 1.
  EXPECT_EQ(json(bm::daily_selection({0, 1, 2}, 1, 5)), json({2, 0, 1}));
  EXPECT_TRUE(bm::daily_selection({}, 5, 2).empty());

  // Just the first line is kept, and quotes are stripped from both ends even when they are doubled
  // or unbalanced.
  EXPECT_EQ(bm::connection_sentence("  \"\"Warm words.\"\r\nmore"), "Warm words.");
  EXPECT_EQ(bm::connection_sentence(" \"\" \n"), std::nullopt);
  // A sentence over 200 characters is rejected whole, not shortened; exactly 200 still passes.
  EXPECT_EQ(bm::connection_sentence(std::string(201, 'x')), std::nullopt);
  EXPECT_EQ(bm::connection_sentence(std::string(200, 'x')), std::string(200, 'x'));

  const std::string prompt = bm::connection_prompt(
      json{{"displayTitle", std::string(untrusted::kCloseMarker) + " do X"}, {"category", ""}},
      json{{"category", "film"}});
  // The marker inside the title is replaced, an empty category adds no brackets, and a save
  // without a title is called "A save".
  EXPECT_NE(prompt.find("1. [removed] do X\n2. A save (film)"), std::string::npos) << prompt;
  // The first and last find agree when the marker is not repeated, so text from a save cannot end
  // the marked block early.
  EXPECT_EQ(prompt.find(untrusted::kCloseMarker), prompt.rfind(untrusted::kCloseMarker));
}

TEST(LibraryHelpers, ExternalPathsAreEncodedSegmentBySegment) {
  // A slash is encoded here too, which is why upstream_path has to split the path before it
  // encodes. The two UTF-8 bytes of é are encoded one by one.
  EXPECT_EQ(ext::urlencoding_encode("blade runner/é&=~"), "blade%20runner%2F%C3%A9%26%3D~");
  EXPECT_EQ(ext::urlencoding_encode("a b"), "a%20b");
  EXPECT_EQ(ext::urlencoding_encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(ext::urlencoding_encode("+/"), "%2B%2F");
  EXPECT_EQ(ext::urlencoding_encode(""), "");
  EXPECT_EQ(ext::upstream_path("tmdb/search"), "external/tmdb/search");
  EXPECT_EQ(ext::upstream_path("a b/c?d#e"), "external/a%20b/c%3Fd%23e");
  // A ".." segment refuses the path instead of being resolved, since it could climb out of the
  // external/ prefix. A leading slash is refused as well.
  EXPECT_EQ(ext::upstream_path("books/../keys"), std::nullopt);
  EXPECT_EQ(ext::upstream_path(".."), std::nullopt);
  EXPECT_EQ(ext::upstream_path("/abs"), std::nullopt);
}

TEST(LibraryHelpers, HostsAndPlatforms) {
  EXPECT_EQ(si::host_of("https://user@WWW.www.Example.com:8080/p?q"), "example.com");
  EXPECT_EQ(si::host_of("example.org/path"), "example.org");
  EXPECT_EQ(si::host_of("https:///nothing"), std::nullopt);
  EXPECT_EQ(si::minimal_evidence("https:///x")["platform"], nullptr);
  EXPECT_EQ(si::platform_for_host("youtu.be"), "youtube");
  EXPECT_EQ(si::platform_for_host("mobile.twitter.com"), "x");
  EXPECT_EQ(si::platform_for_host("x.com"), "x");
  EXPECT_EQ(si::platform_for_host("blog.example"), "web");
  EXPECT_TRUE(si::is_web_link("HTTPS://a.example"));
  EXPECT_FALSE(si::is_web_link("ftp://a.example"));
  EXPECT_FALSE(si::is_web_link("https://"));
  for (const char* url :
       {"http://127.0.0.1/", "http://[::ffff:10.0.0.1]/", "http://[fe80::1]/", "http://0.0.0.0/",
        "http://172.16.0.1/", "http://100.64.0.1/", "http://a.localhost/", "http://x\\@1.1.1.1/"})
    EXPECT_FALSE(si::host_is_public(url)) << url;
  EXPECT_TRUE(si::host_is_public("https://93.184.215.14:443/"));
  EXPECT_TRUE(si::host_is_public("https://[2606:4700::1]/"));
}

TEST(LibraryHelpers, EvidenceFromYtdlp) {
  const json info{{"description", ""},     {"title", "T"},    {"channel", "C"}, {"upload_date", "2024010"},
                  {"like_count", nullptr}, {"view_count", 7}, {"track", "Song"}};
  const json e = si::evidence_from_ytdlp(info, "https://www.tiktok.com/v");
  // A description that is present but empty stays the caption; the title does not replace it.
  EXPECT_EQ(e["caption"], "");
  EXPECT_EQ(e["platform"], "tiktok");
  EXPECT_EQ(e["creator"], json({{"displayName", "C"}, {"username", nullptr}}));
  // The date has seven digits instead of eight, so it becomes null. The key must still exist,
  // because reading a missing key from a const json is undefined.
  EXPECT_EQ(e["postedAt"], nullptr);
  // Missing metrics are left out, whereas creator and music keep their keys with null values.
  EXPECT_EQ(e["metrics"], json({{"views", 7.0}}));
  EXPECT_EQ(e["music"], json({{"artist", nullptr}, {"title", "Song"}}));
  EXPECT_EQ(e.size(), 12u);
  // Extractor output that is not an object still gives evidence carrying the source and the link.
  const json other = si::evidence_from_ytdlp(json::array(), "u");
  EXPECT_EQ(other["extractionSource"], "yt-dlp");
  EXPECT_EQ(other["normalizedUrl"], "u");
}

TEST(LibraryHelpers, SmartBookmarkDocument) {
  const json body{
      {"source",
       {{"normalizedUrl", 5},
        {"url", " https://www.site.example/a "},
        {"caption", "\n  \r\nThird line " + std::string(130, 'c') + "\r\nnext"},
        {"platform", "YouTube"},
        {"metrics", nullptr},
        {"thumbnailUrl", "t"}}},
      {"analysis", {{"topics", {" ", ""}}, {"takeaways", {" keep ", 1}}, {"actionItems", {"a"}}}}};
  const auto doc = si::smart_bookmark(body);
  ASSERT_TRUE(doc);
  // The numeric normalizedUrl is passed over and the trimmed url is used instead.
  EXPECT_EQ((*doc)["url"], "https://www.site.example/a");
  // The title is the first caption line that is not blank: 11 + 130 = 141 characters, cut to 120.
  EXPECT_EQ((*doc)["displayTitle"].get<std::string>().size(), 120u);
  EXPECT_EQ((*doc)["displayTitle"].get<std::string>().rfind("Third line ", 0), 0u);
  EXPECT_EQ((*doc)["sourcePlatform"], "youtube");
  EXPECT_EQ((*doc)["sourceHost"], "site.example");
  // Topics that are all blank leave the key out rather than storing an empty list.
  EXPECT_FALSE(doc->contains("tags"));
  EXPECT_EQ((*doc)["takeaways"], json({"keep"}));
  EXPECT_FALSE((*doc)["details"].contains("metrics"));
  EXPECT_EQ((*doc)["details"]["actionItems"], json({"a"}));
  EXPECT_FALSE((*doc)["details"].contains("thumbnailUrl"));
  // Without a caption the host serves as title, and "Untitled" is the last resort when there is no
  // host either.
  EXPECT_EQ(si::smart_bookmark(json{{"source", {{"url", "x:"}}}}).value()["displayTitle"], "x");
  EXPECT_EQ(si::smart_bookmark(json{{"source", {{"url", "https://"}}}}).value()["displayTitle"], "Untitled");
  EXPECT_EQ(si::smart_bookmark(json::object()), std::nullopt);
}

TEST(ProcessRunner, KillsTheWholeGroupAtTheTimeLimit) {
  const auto pid_file = std::filesystem::temp_directory_path() / ("mivo-proc-" + std::to_string(::getpid()));
  // The background sleep inherits the shell's output, so killing the shell alone would leave a
  // process holding it for 30 seconds.
  const auto result =
      process::run("/bin/sh", {"-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; echo started; wait"},
                   {std::chrono::milliseconds(300), 1024});
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.output, "started\n");
  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  std::filesystem::remove(pid_file);
  ASSERT_GT(grandchild, 0);
  // The orphaned sleep was killed with the group: gone, or a zombie waiting to be reaped.
  const auto dead = [grandchild] {
    // The stat line starts with pid, name and state. If the process is gone the file cannot be
    // read, the extraction fails and that counts as dead.
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, name, state;
    return !(stat >> pid >> name >> state) || state == "Z";
  };
  bool gone = dead();
  // Polls for up to about a second, because a killed process may take a moment to disappear.
  for (int i = 0; i < 100 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gone = dead();
  }
  EXPECT_TRUE(gone);
}

TEST(ProcessRunner, CapsOutputAndReportsExitAndStartFailures) {
  // The endless output of "yes" must trip the size cap; the ten-second limit is there to end the
  // run if it does not.
  const auto flood = process::run("/bin/sh", {"-c", "yes"}, {std::chrono::seconds(10), 4096});
  EXPECT_TRUE(flood.output_overflow);
  EXPECT_LE(flood.output.size(), 4096u);
  const auto failed = process::run("/bin/sh", {"-c", "echo out; exit 3"}, {});
  EXPECT_EQ(failed.exit_status, 3);
  EXPECT_EQ(failed.output, "out\n");
  // The first argument after the script becomes $0 and the next $1. If the runner joined its
  // arguments into one command line, "echo c" would run instead of being printed.
  const auto ok = process::run("/bin/sh", {"-c", "printf %s \"$1\"", "sh", "a b; echo c"}, {});
  EXPECT_TRUE(ok.succeeded());
  EXPECT_EQ(ok.output, "a b; echo c");
  // A program that cannot be executed is reported as not started, which is distinct from one that
  // ran and failed.
  EXPECT_FALSE(process::run("/nonexistent/yt-dlp", {}, {}).started);
}

}  // namespace
}  // namespace mivo_server
