// The pure projections behind resources, insights, profile hints and search snippets.
#include <gtest/gtest.h>

#include "mivo_server/insights.hpp"
#include "mivo_server/resources.hpp"
#include "mivo_server_store/time.hpp"
#include "routes/media_sync_routes.hpp"

namespace mivo_server {
namespace {

using nlohmann::json;

// Builds the smallest save that grouping needs: an id, a time and the resources it mentions.
json bookmark(const std::string& id, const std::string& at, json resources = json::array()) {
  return {{"id", id}, {"savedAt", at}, {"resources", std::move(resources)}};
}

TEST(Resources, TypesAndIds) {
  // Input is trimmed and lower-cased, and runs of spaces, hyphens and underscores become one
  // underscore. Aliases are then applied, but "Books" stays plural, so it differs from "book" in
  // ids and grouping.
  const std::vector<std::pair<std::string, std::string>> wire = {
      {" Video ", "youtube_video"}, {"Books", "books"}, {"Web-Site", "web_site"}, {"WEB__SITE", "web_site"},
      {"TV show", "tv_show"},       {"film", "movie"},  {"Locations", "place"},   {"", ""}};
  for (const auto& [in, out] : wire) EXPECT_EQ(resources::wire_type(in), out) << in;
  // Display labels do fold plurals. A type without a label is trimmed and otherwise keeps its own
  // spelling.
  EXPECT_EQ(resources::collection_type("Books"), "Book");
  EXPECT_EQ(resources::collection_type(" Web-Site "), "Web-Site");
  EXPECT_EQ(resources::collection_type("channels"), "YouTube Channel");
  // The id joins kind, type and slug with colons, and the type's underscore becomes a hyphen. A
  // change to the slug rule would change ids that have been handed out, such as those used to hide
  // groups.
  EXPECT_EQ(resources::stable_projection_id({"resource", "tv_show", "The Office"}),
            "resource:tv-show:the-office");
  // A name with no usable character gets the slug "unknown", so such names of one type share an
  // id.
  EXPECT_EQ(resources::stable_projection_id({"resource", "movie", "?!"}), "resource:movie:unknown");
  // Non-ASCII letters act as separators: the two bytes of è collapse into one hyphen, giving
  // "cr-me".
  EXPECT_EQ(resources::stable_projection_id({"resource", "recipe", "Crème Brûlée"}),
            "resource:recipe:cr-me-br-l-e");
}

TEST(Resources, GroupingSummaryAndItems) {
  // The saves are listed newest first, and the expectations below on order, naming and dates
  // depend on that.
  std::vector<json> bookmarks{
      bookmark(
          "b3", "2026-03-03T00:00:00.000Z",
          {{{"name", "Dune"}, {"type", "book"}}, {{"name", "dune"}, {"type", "Book"}}, {{"name", "  "}}}),
      bookmark("b2", "2026-03-02T00:00:00.000Z",
               {{{"name", "Café Rose"}, {"type", "place"}, {"url", " https://x "}},
                {{"name", "Dune"}, {"type", "books"}}}),
      bookmark("b1", "2026-03-01T00:00:00.000Z",
               {{{"name", "café rose"}, {"type", "Location"}}, {{"name", "Dune!"}, {"type", "book"}}}),
  };
  auto groups = resources::group(bookmarks);
  // In order of first mention these are Dune as book, Café Rose, Dune as books, and "Dune!" as
  // book. Place and Location fall together, and the blank name makes no group.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].bookmarks.size(), 1u);  // a bookmark counts once per group
  EXPECT_EQ(groups[1].name, "café rose");     // the oldest mention names the group
  EXPECT_EQ(groups[1].bookmarks.size(), 2u);
  EXPECT_EQ(groups[3].id, groups[0].id);  // "Dune!" shares the slug of "Dune"
  const auto item = groups[1].item_value();
  EXPECT_EQ(item["lastSavedAt"], "2026-03-02T00:00:00.000Z");
  EXPECT_EQ(item["firstSavedAt"], "2026-03-01T00:00:00.000Z");
  // The link comes from b2, the one mention that has one, and is trimmed.
  EXPECT_EQ(item["sourceUrl"], "https://x");
  EXPECT_EQ(item["bookmarkIds"], json({"b2", "b1"}));
  EXPECT_TRUE(item["tips"].is_null());
  const auto pin = resources::place_pin_json(groups[1]);
  EXPECT_EQ(pin["count"], 2);
  EXPECT_TRUE(pin["latitude"].is_null());
  // Coordinates come from the first save whose location has them.
  groups[1].bookmarks[0]["location"] = "Paris";
  // The newest save's plain string holds no coordinates, so the search goes on to the older save
  // and finds them under details.
  groups[1].bookmarks[1]["details"] = {
      {"location", {{"name", "café rose"}, {"latitude", 48.85}, {"longitude", 2.35}}}};
  const auto placed = resources::place_pin_json(groups[1]);
  EXPECT_EQ(placed["latitude"], 48.85);
  EXPECT_EQ(placed["longitude"], 2.35);

  const auto summary = resources::summaries(groups);
  // The count is of groups, not saves: "Dune" and "Dune!" stay two entries despite their common
  // id, and "books" is not counted under "book".
  EXPECT_EQ(summary[0], json({{"type", "book"},
                              {"count", 2},
                              {"examples", {"Dune", "Dune!"}},
                              {"lastSeenAt", "2026-03-03T00:00:00.000Z"}}));
  // Hiding works by id, so one id removes two groups. Café Rose and the "books" Dune remain.
  resources::drop_hidden(groups, {groups[0].id});
  EXPECT_EQ(groups.size(), 2u);  // both groups with that id
}

TEST(Insights, StreaksPaceAndBuckets) {
  const double now12 = *mivo_server_store::time::parse_iso8601("2026-03-12T15:00:00.000Z");
  std::vector<json> bookmarks;
  // The times sit on the edges of the day parts in UTC: 04:59:59 is still night, 05:00 is morning,
  // 16:59 afternoon, 21:59 evening and 22:00 night again.
  for (const char* at : {"2026-03-12T04:59:59.000Z", "2026-03-11T05:00:00.000Z", "2026-03-10T16:59:00.000Z",
                         "2026-03-10T21:59:00.000Z", "2026-03-10T22:00:00.000Z"})
    bookmarks.push_back({{"savedAt", at}, {"category", "b"}});
  // A blank sortAt does not count as a time, so savedAt is used and gives the second morning save.
  bookmarks.push_back({{"sortAt", " "}, {"savedAt", "2026-03-12T10:00:00.000Z"}, {"category", "a"}});
  bookmarks.push_back(
      {{"category", "a"}, {"location", "Paris"}, {"details", {{"location", {{"city", "Rome"}}}}}});
  bookmarks.push_back({{"entities", {{"people", {"Ada", "Ada ", "Bo"}}}}});
  const auto in = insights::insights(bookmarks, {}, now12);
  // The saves fall on the 10th, 11th and 12th, which makes three days in a row ending today.
  EXPECT_EQ(in["currentStreak"], 3);
  EXPECT_EQ(in["longestStreak"], 3);
  // Six saves with a time over three active days give 2.0. Saves without a time are left out of
  // this.
  EXPECT_EQ(in["avgPerDay"], 2.0);
  // Velocity is saves per week over the last four weeks: 6 / 4 = 1.5.
  EXPECT_EQ(in["velocity"], 1.5);
  EXPECT_EQ(in["timeOfDay"], json({{"morning", 2}, {"afternoon", 1}, {"evening", 1}, {"night", 2}}));
  EXPECT_EQ(in["topCategories"], json::parse(R"([{"name":"b","count":5},{"name":"a","count":2}])"));
  // The string "Paris" names no countable place, yet its presence keeps the lookup from reaching
  // Rome in details.
  EXPECT_EQ(in["topLocations"], json::array());
  // "Ada" and "Ada " are the same after trimming, and a name counts once per save.
  EXPECT_EQ(in["topPeople"], json::parse(R"([{"name":"Ada","count":1},{"name":"Bo","count":1}])"));
  // One day later nothing has been saved on the current day, so the streak is already 0;
  // yesterday's save does not carry it.
  EXPECT_EQ(insights::insights(bookmarks, {}, now12 + 86400)["currentStreak"], 0);

  const auto empty = insights::insights({}, {}, now12);
  // Comparing the dumped text is stricter than comparing values: json treats 0 and 0.0 as equal,
  // but they print differently. Keys print in sorted order, so the text is stable.
  EXPECT_EQ(
      empty.dump(),
      R"({"avgPerDay":0.0,"bursts":[],"cached":false,"currentStreak":0,"dailyActivity":[],"dormantCategories":[],)"
      R"("exploreCategories":[],"longestStreak":0,"resourceCollections":[],"thisMonthCount":0,"thisWeekCount":0,)"
      R"("timeOfDay":{"afternoon":0,"evening":0,"morning":0,"night":0},"topCategories":[],"topLocations":[],)"
      R"("topOrganizations":[],"topPeople":[],"topPlaces":[],"topResources":[],"topTopics":[],"totalCount":0,)"
      R"("typeBreakdown":{},"velocity":0.0,"velocityTrend":"stable"})");
  EXPECT_EQ(insights::profile_hints(empty).dump(),
            R"({"resourceCollections":[],"thisWeekCount":0,"topCategories":[],"topOrganizations":[],)"
            R"("topPeople":[],"topPlaces":[],"topResources":[],"topTopics":[],"totalCount":0})");
  // Counts pass through untouched, even as a string, a list of the wrong type becomes empty, and a
  // long list is cut to eight.
  const auto hints = insights::profile_hints(
      {{"totalCount", "12"}, {"topPlaces", "x"}, {"topPeople", json(std::vector<int>(20, 1))}});
  EXPECT_EQ(hints["totalCount"], "12");
  EXPECT_EQ(hints["topPlaces"], json::array());
  EXPECT_EQ(hints["topPeople"].size(), 8u);
}

// A library touching every count: resources renamed and retyped across saves, a hidden group,
// more categories and examples than are kept, repeated entities, each form of location, saves
// inside and outside the windows and one without a time.
std::vector<json> varied_library(double now) {
  std::vector<json> saves;
  const char* categories[] = {"Food", "Travel", "Tech", "Music", "Art", "Film", "Books", "Code", "Sport"};
  const char* types[] = {"link", "video", "note", " ", "image"};
  for (int i = 0; i < 120; ++i) {
    // Saves lie 30000 seconds apart plus a shift of at most six hours. That shift is smaller than
    // the gap, so the list stays newest first. It reaches back about 41 days, past the 30-day
    // window.
    json b = {{"id", "s" + std::to_string(i)},
              {"title", "Save " + std::to_string(i)},
              {"type", types[i % 5]},
              {"savedAt", mivo_server_store::time::format_iso8601(now - i * 30000.0 - (i % 7) * 3600.0)}};
    // Every eleventh save has no category and some have a leading space. As 7 and 9 share no
    // factor, the index runs through all nine names.
    if (i % 11 != 10) b["category"] = std::string(i % 13 == 0 ? " " : "") + categories[(i * 7) % 9];
    json resources = json::array();
    // The name changes case from save to save and the type changes at 60, so the same book makes
    // two groups of 60 saves each.
    resources.push_back({{"name", i % 2 ? "Dune" : "dune"}, {"type", i < 60 ? "Books" : "book"}});
    if (i % 3 == 0) resources.push_back({{"name", "Tokyo " + std::to_string(i % 4)}, {"type", "place"}});
    if (i % 5 == 0) resources.push_back({{"name", "Heat"}, {"type", "film"}});
    if (i % 9 == 0) resources.push_back({{"name", "  "}, {"type", "book"}});
    if (i % 17 == 0) resources.push_back("not an object");
    b["resources"] = std::move(resources);
    // " Ada" repeats a person within one save, 7 is not a string, and the odd saves give
    // organizations as a bare string instead of a list.
    b["entities"] = {{"people", {"Ada", " Ada", "P" + std::to_string(i % 6)}},
                     {"topics", {"t" + std::to_string(i % 4), 7}},
                     {"organizations", i % 2 ? json("x") : json({"Org"})},
                     {"places", {"Kyoto"}}};
    // The blank placeName makes the lookup fall through to the city. The other forms are a name
    // under details and a plain string, and a quarter of the saves have no location.
    if (i % 4 == 0) b["location"] = {{"placeName", " "}, {"city", "Lyon"}};
    if (i % 4 == 1) b["details"] = {{"location", {{"name", "Home " + std::to_string(i % 3)}}}};
    if (i % 4 == 2) b["location"] = "Paris";
    saves.push_back(std::move(b));
  }
  // Neither of these last two has a time, but both add to the total.
  saves.push_back({{"id", "timeless"}, {"category", "Food"}});
  saves.push_back("not an object");
  return saves;
}

TEST(Insights, EveryCountOfAVariedLibrary) {
  const double now = *mivo_server_store::time::parse_iso8601("2026-03-12T15:00:00.000Z");
  // Building the id from the same parts as grouping does keeps the test in step with the slug
  // rule.
  const auto hidden = resources::stable_projection_id({"resource", "place", "Tokyo 1"});
  // The second hidden id matches no group and must leave the others, including the movie, as they
  // are.
  const auto in = insights::insights(varied_library(now), {hidden, "resource:movie:nothing"}, now);
  // Some figures can be checked by hand. The total is 120 + 2 = 122. The last 30 days hold 87
  // saves on 31 dates, so the average is 87 / 31 = 2.81, and streaks stop at 31 although older
  // saves exist. The last 28 days hold 81, so velocity is 81 / 4 = 20.25. Food has 13 dated saves
  // plus the timeless one. Equal counts sort by name, which leaves Travel, the ninth category, out
  // of the eight explored. Collections merge "Books" and "book", while topResources keeps them
  // apart.
  EXPECT_EQ(
      in.dump(),
      R"({"avgPerDay":2.81,"bursts":[],"cached":false,"currentStreak":31,"dailyActivity":[{"count":1,"date":"2026-02-10"},)"
      R"({"count":4,"date":"2026-02-11"},{"count":2,"date":"2026-02-12"},{"count":4,"date":"2026-02-13"},)"
      R"({"count":2,"date":"2026-02-14"},{"count":3,"date":"2026-02-15"},{"count":3,"date":"2026-02-16"},)"
      R"({"count":3,"date":"2026-02-17"},{"count":3,"date":"2026-02-18"},{"count":2,"date":"2026-02-19"},)"
      R"({"count":3,"date":"2026-02-20"},{"count":3,"date":"2026-02-21"},{"count":3,"date":"2026-02-22"},)"
      R"({"count":3,"date":"2026-02-23"},{"count":3,"date":"2026-02-24"},{"count":2,"date":"2026-02-25"},)"
      R"({"count":4,"date":"2026-02-26"},{"count":2,"date":"2026-02-27"},{"count":4,"date":"2026-02-28"},)"
      R"({"count":2,"date":"2026-03-01"},{"count":3,"date":"2026-03-02"},{"count":3,"date":"2026-03-03"},)"
      R"({"count":3,"date":"2026-03-04"},{"count":3,"date":"2026-03-05"},{"count":3,"date":"2026-03-06"},)"
      R"({"count":3,"date":"2026-03-07"},{"count":2,"date":"2026-03-08"},{"count":3,"date":"2026-03-09"},)"
      R"({"count":3,"date":"2026-03-10"},{"count":3,"date":"2026-03-11"},{"count":2,"date":"2026-03-12"}],)"
      R"("dormantCategories":[],"exploreCategories":[{"count":14,"examples":["Save 0","Save 9","Save 18"],)"
      R"("type":"Food"},{"count":13,"examples":["Save 2","Save 11","Save 20"],"type":"Film"},{"count":12,)"
      R"("examples":["Save 7","Save 16","Save 25"],"type":"Art"},{"count":12,"examples":["Save 6","Save 15",)"
      R"("Save 24"],"type":"Books"},{"count":12,"examples":["Save 1","Save 19","Save 28"],"type":"Code"},)"
      R"({"count":12,"examples":["Save 3","Save 12","Save 30"],"type":"Music"},{"count":12,"examples":["Save 5",)"
      R"("Save 14","Save 23"],"type":"Sport"},{"count":12,"examples":["Save 8","Save 17","Save 26"],"type":"Tech"}],)"
      R"("longestStreak":31,"resourceCollections":[{"count":3,"examples":["Tokyo 0","Tokyo 3","Tokyo 2"],)"
      R"("type":"Location"},{"count":2,"examples":["Dune","Dune"],"type":"Book"},{"count":1,"examples":["Heat"],)"
      R"("type":"Movie"}],"thisMonthCount":87,"thisWeekCount":20,"timeOfDay":{"afternoon":25,"evening":25,)"
      R"("morning":37,"night":33},"topCategories":[{"count":14,"name":"Food"},{"count":13,"name":"Film"},)"
      R"({"count":12,"name":"Art"},{"count":12,"name":"Books"},{"count":12,"name":"Code"}],"topLocations":[{"count":30,)"
      R"("name":"Lyon"},{"count":10,"name":"Home 0"},{"count":10,"name":"Home 1"},{"count":10,"name":"Home 2"}],)"
      R"("topOrganizations":[{"count":60,"name":"Org"}],"topPeople":[{"count":120,"name":"Ada"},{"count":20,)"
      R"("name":"P0"},{"count":20,"name":"P1"},{"count":20,"name":"P2"},{"count":20,"name":"P3"},{"count":20,)"
      R"("name":"P4"},{"count":20,"name":"P5"}],"topPlaces":[{"count":120,"name":"Kyoto"}],"topResources":[{"count":60,)"
      R"("name":"Dune","type":"Books"},{"count":60,"name":"Dune","type":"book"},{"count":24,"name":"Heat",)"
      R"("type":"film"},{"count":10,"name":"Tokyo 0","type":"place"},{"count":10,"name":"Tokyo 2","type":"place"},)"
      R"({"count":10,"name":"Tokyo 3","type":"place"}],"topTopics":[{"count":30,"name":"t0"},{"count":30,)"
      R"("name":"t1"},{"count":30,"name":"t2"},{"count":30,"name":"t3"}],"totalCount":122,"typeBreakdown":{"image":24,)"
      R"("link":24,"note":24,"video":24},"velocity":20.25,"velocityTrend":"stable"})");
}

TEST(Snippet, WindowsAndMarks) {
  using routes::misc::snippet_terms;
  using Fields = mivo_server_store::service::SnippetFields;
  const auto snippet_for = [](const Fields& fields, std::string_view query) {
    // Splits the query first, so each case below exercises the term rules together with the
    // window.
    return routes::misc::snippet_for(fields, snippet_terms(query));
  };
  const auto preview = [](std::string text) { return Fields{std::move(text)}; };
  const Fields intro = preview("An intro to graph theory");
  // The text fits within the window, so it comes back whole, in its own case and without ellipses.
  EXPECT_EQ(snippet_for(intro, "Graph Theory"), "An intro to graph theory");
  // Both words are too short to be terms. With no terms there is no snippet, even though "to"
  // occurs in the text.
  EXPECT_FALSE(snippet_for(intro, "to be"));
  // The first field has no match and the second is absent, so the third supplies the snippet. Tabs
  // and line breaks become single spaces.
  EXPECT_EQ(snippet_for(Fields{"nothing", std::nullopt, "a\tGRAPH\nhere"}, "graph"), "a GRAPH here");
  EXPECT_EQ(
      snippet_for(Fields{std::nullopt, std::nullopt, std::nullopt, "  the\u3000long \n graph  "}, "graph"),
      "the long graph");
  // The match starts at 200, so the window runs from 140 to 300: 60 characters before it, the 5 of
  // the match and 95 after. Both ends are cut and both get an ellipsis.
  const std::string text = std::string(200, 'x') + "match" + std::string(795, 'y');
  EXPECT_EQ(snippet_for(preview(text), "match"),
            "\u2026" + std::string(60, 'x') + "match" + std::string(95, 'y') + "\u2026");
  // With exactly 60 characters in front, the window starts at the beginning of the text and
  // nothing is cut. The 61st character below is what brings the ellipsis.
  const auto at60 = snippet_for(preview(std::string(60, 'x') + "match"), "match");
  ASSERT_TRUE(at60);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // snippet begins with an ellipsis.
  EXPECT_EQ(at60->rfind("\u2026", 0), std::string::npos);
  EXPECT_EQ(snippet_for(preview(std::string(61, 'x') + "match"), "match"),
            "\u2026" + std::string(60, 'x') + "match");
  // The window ends 100 characters after the match's start, counted in characters, not bytes.
  const struct {
    std::string text, snippet;
  } ends[] = {
      {std::string(10, 'x') + "match" + std::string(95, 'y'),
       std::string(10, 'x') + "match" + std::string(95, 'y')},
      {std::string(10, 'x') + "match" + std::string(96, 'y'),
       std::string(10, 'x') + "match" + std::string(95, 'y') + "\u2026"},
  };
  for (const auto& e : ends) EXPECT_EQ(snippet_for(preview(e.text), "match"), e.snippet);
  std::string accents, kept;
  // Each é takes two bytes, so a window counted in bytes would keep 30 of them here instead of 60.
  for (int i = 0; i < 70; ++i) accents += "\u00e9";
  for (int i = 0; i < 60; ++i) kept += "\u00e9";
  EXPECT_EQ(snippet_for(preview(accents + "match"), "match"), "\u2026" + kept + "match");
  // Terms: the query's words of more than two bytes, lower-cased, split at any white space.
  EXPECT_EQ(snippet_terms(" Graph\u00a0to\tTHE\u2003Theory  ab "),
            (std::vector<std::string>{"graph", "the", "theory"}));
  EXPECT_TRUE(snippet_terms(" \t ").empty());
}

}  // namespace
}  // namespace mivo_server
