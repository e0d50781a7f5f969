// Every text of the application that names a place of it ("in Settings → AI & CLI", "under Local
// network", "turn on “Accept direct connections”") against the places it has: the settings
// sections and the screens of Mivo/Data/ScreenTable.cpp (with the backend mode that lists each
// section), and the titles of the groups, tabs, rows, switches and buttons the QML views draw, each with the
// mode that shows it. docs/place-names.md lists the forms that name a place, the names that are no place of
// the application and the texts shown in one mode only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "source_texts.hpp"

namespace {

namespace fs = std::filesystem;
using source_texts::Literal;
using source_texts::readFile;

const fs::path kSource = MIVO_SOURCE_DIR;

// The backend modes a place or a text is shown in.
struct Modes {
  bool cloud = true;
  bool selfHost = true;
  bool covers(const Modes& other) const { return (cloud || !other.cloud) && (selfHost || !other.selfHost); }
  Modes operator&(const Modes& other) const { return {cloud && other.cloud, selfHost && other.selfHost}; }
  Modes operator|(const Modes& other) const { return {cloud || other.cloud, selfHost || other.selfHost}; }
  std::string describe() const { return cloud ? (selfHost ? "both modes" : "cloud mode") : "self-host mode"; }
};
const Modes kBoth{true, true};
const Modes kCloud{true, false};
const Modes kSelfHost{false, true};

// A place: a container ("in X", "under X", a step of a settings path) or a control that is only
// named in quotes or after "turn on".
struct Places {
  std::map<std::string, Modes> sections;
  std::map<std::string, Modes> containers;  // sections, screens, tabs and groups
  std::map<std::string, Modes> labels;      // every title a view draws, containers included
  void add(std::map<std::string, Modes>& into, const std::string& name, Modes modes) {
    const auto [at, added] = into.emplace(name, modes);
    if (!added) at->second = at->second | modes;
  }
  void addContainer(const std::string& name, Modes modes) {
    add(containers, name, modes);
    add(labels, name, modes);
  }
};

// ---- the places ----

void addSections(Places& places) {
  const std::string source = readFile(kSource / "Mivo/Data/ScreenTable.cpp");
  const std::regex row(
      R"re(settings\((?:\s*QStringLiteral\("[^"]*"\),){3}\s*QStringLiteral\("([^"]*)"\),(?:\s*QStringLiteral\("[^"]*"\),){2}\s*SelfHosted::(listed|hidden))re");
  for (std::sregex_iterator it(source.begin(), source.end(), row), end; it != end; ++it) {
    const Modes modes = (*it)[2] == "listed" ? kBoth : kCloud;
    places.add(places.sections, (*it)[1], modes);
    places.addContainer((*it)[1], modes);
  }
}

void addScreens(Places& places) {
  const std::string source = readFile(kSource / "Mivo/Data/ScreenTable.cpp");
  const std::regex entry(
      R"re((?:page|sheet|settings)\(\s*QStringLiteral\("[^"]*"\),\s*QStringLiteral\("[^"]*"\),\s*QStringLiteral\("[^"]*"\),\s*QStringLiteral\("([^"]*)"\))re");
  for (std::sregex_iterator it(source.begin(), source.end(), entry), end; it != end; ++it)
    places.addContainer((*it)[1], kBoth);
}

// A QML object block: where it opens and closes, its type and the modes its `visible:` allows.
struct Block {
  size_t open = 0;
  size_t close = 0;
  std::string type;
  Modes modes;
};

// The modes a `visible:` expression allows: "!X.selfHosted" cloud mode, "X.selfHosted" (alone
// or first of an "&&") self-host mode, anything else both.
Modes visibleModes(const std::string& expression) {
  static const std::regex cloud(R"(^\s*!\s*[\w.]*selfHosted\s*(&&.*)?$)");
  static const std::regex selfHost(R"(^\s*[\w.]*\bselfHosted\s*(&&.*)?$)");
  if (std::regex_match(expression, cloud)) return kCloud;
  if (std::regex_match(expression, selfHost)) return kSelfHost;
  return kBoth;
}

std::vector<Block> blocks(const std::string& source) {
  // The braces outside strings and comments.
  std::vector<size_t> braces;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      i = source.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (c == '"' || c == '\'' || c == '`') {
      for (++i; i < source.size() && source[i] != c; ++i)
        if (source[i] == '\\') ++i;
    } else if (c == '{' || c == '}') {
      braces.push_back(i);
    }
  }
  std::vector<Block> found;
  std::vector<size_t> open;
  for (size_t at : braces) {
    if (source[at] == '{') {
      open.push_back(at);
      continue;
    }
    if (open.empty()) continue;
    Block block{open.back(), at, {}, kBoth};
    open.pop_back();
    size_t name = block.open;
    while (name > 0 && std::isspace(static_cast<unsigned char>(source[name - 1]))) --name;
    size_t start = name;
    while (start > 0 &&
           (std::isalnum(static_cast<unsigned char>(source[start - 1])) || source[start - 1] == '_'))
      --start;
    if (start < name && std::isupper(static_cast<unsigned char>(source[start])))
      block.type = source.substr(start, name - start);
    found.push_back(block);
  }
  // Each block's own `visible:` (not one of a block inside it).
  for (Block& block : found) {
    for (size_t at = source.find("visible:", block.open); at != std::string::npos && at < block.close;
         at = source.find("visible:", at + 1)) {
      const bool inner = std::any_of(found.begin(), found.end(), [&](const Block& other) {
        return other.open > block.open && other.close < block.close && other.open < at && at < other.close;
      });
      if (inner) continue;
      const size_t lineEnd = source.find('\n', at);
      block.modes = visibleModes(source.substr(at + 8, lineEnd - at - 8));
      break;
    }
  }
  return found;
}

Modes modesAt(const std::vector<Block>& found, size_t at) {
  Modes modes = kBoth;
  for (const Block& block : found)
    if (block.open < at && at < block.close) modes = modes & block.modes;
  return modes;
}

const Block* innermostAt(const std::vector<Block>& found, size_t at) {
  const Block* inner = nullptr;
  for (const Block& block : found)
    if (block.open < at && at < block.close && (!inner || block.open > inner->open)) inner = &block;
  return inner;
}

// The QML property a literal is the value of ("title" for `title: "X"`, "titles" for an element
// of `titles: ["A", "X"]`); empty for any other literal. Read back from the literal over the 300
// characters before it: a word, a colon and spaces right before it, or before a bracket that no
// closing one follows.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)); }

// The word of "word : " (spaces optional) ending at `end` of `text`; empty when there is none.
std::string propertyEndingAt(const std::string& text, size_t end) {
  while (end > 0 && isSpace(text[end - 1])) --end;
  if (end == 0 || text[end - 1] != ':') return {};
  --end;
  while (end > 0 && isSpace(text[end - 1])) --end;
  size_t start = end;
  while (start > 0 && isWordChar(text[start - 1])) --start;
  return text.substr(start, end - start);
}

std::string propertyOf(const std::string& source, const Literal& literal) {
  const size_t from = literal.begin > 300 ? literal.begin - 300 : 0;
  const std::string before = source.substr(from, literal.begin - from);
  if (std::string direct = propertyEndingAt(before, before.size()); !direct.empty()) return direct;
  // The first open bracket after the last closing one that a property's colon opens.
  const size_t closed = before.rfind(']');
  for (size_t at = closed == std::string::npos ? 0 : closed + 1; at < before.size(); ++at)
    if (before[at] == '[')
      if (std::string listed = propertyEndingAt(before, at); !listed.empty()) return listed;
  return {};
}

void addViewTitles(Places& places, const fs::path& path) {
  const std::string source = readFile(path);
  const std::vector<Block> found = blocks(source);
  for (const Literal& literal : source_texts::literals(source, true)) {
    const std::string property = propertyOf(source, literal);
    if (literal.text.empty()) continue;
    const Modes modes = modesAt(found, literal.begin);
    if (property == "titles" || property == "tabs" || property == "sectionTitle") {
      places.addContainer(literal.text, modes);
    } else if (property == "title") {
      const Block* owner = innermostAt(found, literal.begin);
      const bool group = owner && owner->type.size() >= 5 && owner->type.ends_with("Group");
      if (group)
        places.addContainer(literal.text, modes);
      else
        places.add(places.labels, literal.text, modes);
    } else if (property == "text" || property == "buttonTitle" || property == "label") {
      places.add(places.labels, literal.text, modes);
    }
  }
}

// A short C++ text that is no sentence may be a control's title (a picker's option, a menu row).
void addCodeTitles(Places& places, const fs::path& path) {
  for (const Literal& literal : source_texts::joinedLiterals(readFile(path), false)) {
    const std::string& text = literal.text;
    if (text.empty() || text.size() > 60 || text.back() == '.') continue;
    places.add(places.labels, text, kBoth);
  }
}

// ---- docs/place-names.md ----

struct Rules {
  std::vector<std::string> notPlaces;
  std::vector<std::pair<std::string, Modes>> textsOfOneMode;
};

Rules readRules() {
  const std::string markdown = readFile(kSource / "docs/place-names.md");
  Rules rules;
  rules.notPlaces = source_texts::tableColumn(markdown, "Names that are no place of the application");
  const size_t start = markdown.find("\n## Texts shown in one mode\n");
  if (start != std::string::npos) {
    std::istringstream lines(markdown.substr(start + 1));
    std::string line;
    std::getline(lines, line);
    for (; std::getline(lines, line);) {
      if (line.starts_with("## ")) break;
      if (!line.starts_with("| `")) continue;
      const size_t close = line.find("` | ", 3);
      if (close == std::string::npos) continue;
      const std::string mode = line.substr(close + 4, line.find(" |", close + 4) - close - 4);
      rules.textsOfOneMode.emplace_back(line.substr(3, close - 3), mode == "self-host" ? kSelfHost : kCloud);
    }
  }
  return rules;
}

// ---- the names a text points at ----

bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The longest key of `names` (or of `extra`) that `text` begins with, ending at a word's end.
std::optional<std::string> longestPrefix(const std::string& text, const std::map<std::string, Modes>& names,
                                         const std::vector<std::string>& extra = {}) {
  std::optional<std::string> best;
  auto consider = [&](const std::string& name) {
    if (name.empty() || !text.starts_with(name)) return;
    if (name.size() < text.size() && isWordByte(name.back()) && isWordByte(text[name.size()])) return;
    if (!best || name.size() > best->size()) best = name;
  };
  for (const auto& [name, modes] : names) consider(name);
  for (const std::string& name : extra) consider(name);
  return best;
}

// What follows a place word up to the end of its phrase, for the report of a name not found.
std::string phraseAt(const std::string& text) {
  size_t end = 0;
  while (end < text.size() && std::string_view(".,;:!?()\"\n").find(text[end]) == std::string_view::npos &&
         !text.substr(end).starts_with("\u201D") && !text.substr(end).starts_with("\u2192") &&
         !text.substr(end).starts_with("\u203A") && !text.substr(end).starts_with("\u25B8"))
    ++end;
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

const std::vector<std::string> kSeparators{"\u2192", "\u203A", "\u25B8"};  // → › ▸

std::optional<size_t> separatorAt(const std::string& text, size_t at) {
  size_t skip = at;
  while (skip < text.size() && text[skip] == ' ') ++skip;
  for (const std::string& separator : kSeparators)
    if (text.compare(skip, separator.size(), separator) == 0) {
      skip += separator.size();
      while (skip < text.size() && text[skip] == ' ') ++skip;
      return skip;
    }
  return std::nullopt;
}

struct Finding {
  std::string name;
  std::string problem;  // empty: the place exists in every mode the text shows in
};

// The places `text`, shown in `shown`, points at, each with what is wrong with it.
std::vector<Finding> check(const std::string& text, Modes shown, const Places& places, const Rules& rules) {
  std::vector<Finding> findings;
  auto judge = [&](const std::string& name, const std::map<std::string, Modes>& kind, const char* what) {
    const auto it = kind.find(name);
    if (it == kind.end()) {
      findings.push_back({name, std::string("is no ") + what + " of the application"});
    } else if (!it->second.covers(shown)) {
      findings.push_back(
          {name, "is shown in " + it->second.describe() + " only, the text in " + shown.describe()});
    } else {
      findings.push_back({name, {}});
    }
  };
  auto wordStart = [&](size_t at) { return at == 0 || !isWordByte(text[at - 1]); };

  // "Settings → Section → Tab …": a section, then titles inside it.
  for (size_t at = text.find("Settings"); at != std::string::npos; at = text.find("Settings", at + 1)) {
    if (!wordStart(at)) continue;
    std::optional<size_t> step = separatorAt(text, at + 8);
    bool first = true;
    while (step) {
      const std::string rest = text.substr(*step);
      const auto& names = first ? places.sections : places.labels;
      std::optional<std::string> name = longestPrefix(rest, names);
      const std::optional<size_t> next = name ? separatorAt(text, *step + name->size()) : std::nullopt;
      // A step followed by another is a whole name.
      if (!name || (!next && phraseAt(rest).size() > name->size() && !first)) name.reset();
      if (!name) {
        judge(phraseAt(rest), names, first ? "settings section" : "title");
        break;
      }
      judge(*name, names, first ? "settings section" : "title");
      step = next;
      first = false;
    }
  }
  // "in X", "under X": a section, screen, tab or group, or a name of the table of no places.
  for (const char* word : {"in ", "under "}) {
    const std::string lead = word;
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
      if (!wordStart(at)) continue;
      const std::string rest = text.substr(at + lead.size());
      if (rest.empty() || !std::isupper(static_cast<unsigned char>(rest[0]))) continue;
      if (rest.starts_with("Settings") && separatorAt(rest, 8)) continue;  // a path, read above
      const auto name = longestPrefix(rest, places.containers, rules.notPlaces);
      if (name && std::find(rules.notPlaces.begin(), rules.notPlaces.end(), *name) != rules.notPlaces.end())
        continue;
      judge(name.value_or(phraseAt(rest)), places.containers, "section, screen, tab or group");
    }
  }
  // "turn on “X”", "choose “X”", … and "turn on X": a control's or a group's title.
  for (const char* verb : {"turn on ", "turn off ", "choose ", "use ", "click ", "tap ", "press ", "pick ",
                           "select ", "enable "}) {
    for (bool capital : {false, true}) {
      std::string lead = verb;
      if (capital) lead[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(lead[0])));
      for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        if (!wordStart(at)) continue;
        const std::string rest = text.substr(at + lead.size());
        for (const char* open : {"\u201C", "\""}) {
          if (!rest.starts_with(open)) continue;
          const std::string inner = rest.substr(std::string(open).size());
          const size_t close = std::min(inner.find("\u201D"), inner.find('"'));
          if (close != std::string::npos) judge(inner.substr(0, close), places.labels, "title");
        }
        const bool turn = lead.starts_with("turn") || lead.starts_with("Turn");
        if (turn && !rest.empty() && std::isupper(static_cast<unsigned char>(rest[0]))) {
          const auto name = longestPrefix(rest, places.labels);
          judge(name.value_or(phraseAt(rest)), places.labels, "title");
        }
      }
    }
  }
  return findings;
}

Modes textModes(const std::string& text, Modes where, const Rules& rules) {
  for (const auto& [prefix, modes] : rules.textsOfOneMode)
    if (text.starts_with(prefix)) return where & modes;
  return where;
}

struct Application {
  Places places;
  Rules rules;
  std::vector<fs::path> sources;
};

const Application& application() {
  static const Application app = [] {
    Application a;
    a.rules = readRules();
    a.sources = source_texts::shownSources(kSource, source_texts::shownRoots());
    addSections(a.places);
    addScreens(a.places);
    for (const fs::path& path : a.sources) {
      if (source_texts::isQml(path))
        addViewTitles(a.places, path);
      else
        addCodeTitles(a.places, path);
    }
    return a;
  }();
  return app;
}

TEST(PlaceNamesTest, KnowsThePlacesOfTheApplication) {
  const Places& places = application().places;
  EXPECT_EQ(places.sections.size(), 12U);
  EXPECT_TRUE(places.sections.at("AI & CLI").covers(kBoth));
  EXPECT_FALSE(places.sections.at("Integrations").covers(kSelfHost));
  for (const char* container : {"Settings", "Notes", "Ingestion", "Remote access", "Local network",
                                "Connected services", "Generation provider"})
    EXPECT_TRUE(places.containers.contains(container)) << container;
  // A group or switch of one mode carries it.
  EXPECT_EQ(places.containers.at("iPhone companion").describe(), "cloud mode");
  EXPECT_EQ(places.labels.at("Allow Mivo on iPhone to use this computer").describe(), "cloud mode");
  EXPECT_EQ(places.labels.at("Use for the server and paired devices").describe(), "self-host mode");
  EXPECT_TRUE(places.labels.contains("Accept direct connections"));
  EXPECT_FALSE(places.containers.contains("Local AI"));  // a row's title, not a place to be in
}

TEST(PlaceNamesTest, ReadsTheNamesATextPointsAt) {
  const Application& app = application();
  struct Case {
    std::string text;
    Modes shown;
    std::vector<std::string> problems;  // per name, in order: "" when it is right
  };
  const std::vector<Case> cases{
      {"Download it in Settings \u2192 AI & CLI.", kBoth, {""}},
      {"Download it in Settings \u2192 Local AI.", kBoth, {"is no settings section of the application"}},
      {"Sign in again in Settings \u203A Self-Hosting \u203A Ingestion.", kSelfHost, {"", ""}},
      {"Add one in Connected services.", kBoth, {""}},
      {"Add one in Connected Services on the computer.",
       kBoth,
       {"is no section, screen, tab or group of the application"}},
      {"Not configured \u2014 turn on \u201CAllow Mivo on iPhone to use this computer\u201D in AI & CLI.",
       kSelfHost,
       {"", "is shown in cloud mode only, the text in self-host mode"}},
      {"Turn on \u201CAccept direct connections\u201D under Local network, or turn on Remote access.",
       kBoth,
       {"", "", ""}},
      {"Open in Spotify", kBoth, {}},
      {"Pick one in Mivo's AI settings.", kBoth, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    for (const Finding& finding : check(c.text, c.shown, app.places, app.rules))
      problems.push_back(finding.problem);
    EXPECT_EQ(problems, c.problems) << c.text;
  }
}

TEST(PlaceNamesTest, EveryTextNamesAPlaceThatIsThere) {
  const Application& app = application();
  ASSERT_FALSE(app.rules.notPlaces.empty());
  std::vector<std::string> found;
  size_t named = 0;
  for (const fs::path& path : app.sources) {
    const std::string source = readFile(path);
    const bool qml = source_texts::isQml(path);
    const std::vector<Block> found_blocks = qml ? blocks(source) : std::vector<Block>{};
    for (const Literal& literal : source_texts::joinedLiterals(source, qml)) {
      const Modes where = qml ? modesAt(found_blocks, literal.begin) : kBoth;
      for (const Finding& finding :
           check(literal.text, textModes(literal.text, where, app.rules), app.places, app.rules)) {
        ++named;
        if (!finding.problem.empty())
          found.push_back(fs::relative(path, kSource).string() + ":" + std::to_string(literal.line) +
                          ": \u201C" + finding.name + "\u201D " + finding.problem + " in \"" + literal.text +
                          "\"");
      }
    }
  }
  EXPECT_GT(named, 20U);
  std::ostringstream list;
  for (const std::string& offence : found) list << offence << '\n';
  EXPECT_TRUE(found.empty()) << found.size() << " texts name a place that is not there:\n" << list.str();
}

}  // namespace
