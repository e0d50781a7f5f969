// Every string literal of the application (QML files, C++ sources of Mivo/, the extension handler
// and the server, tests excluded) against docs/platform-words.md: no literal holds a platform word of its
// first table once the texts of its second table are taken out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "source_texts.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = MIVO_SOURCE_DIR;

using source_texts::Literal;
using source_texts::literals;
using source_texts::readFile;
using source_texts::tableColumn;

bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `word` occurs in `text`, as a whole word at each end that is a letter.
bool holds(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool startsWithLetter = isWordCharacter(word.front());
    const bool endsWithLetter = isWordCharacter(word.back());
    if (startsWithLetter && at > 0 && isWordCharacter(text[at - 1])) continue;
    const size_t after = at + word.size();
    if (endsWithLetter && after < text.size() && isWordCharacter(text[after])) continue;
    return true;
  }
  return false;
}

std::string without(std::string text, const std::vector<std::string>& kept) {
  for (const std::string& phrase : kept)
    for (size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at))
      text.replace(at, phrase.size(), " ");
  return text;
}

struct Table {
  std::vector<std::string> words;
  std::vector<std::string> kept;
};

Table readTable() {
  const std::string markdown = readFile(kSource / "docs/platform-words.md");
  return {tableColumn(markdown, "Words and their Linux forms"), tableColumn(markdown, "Words that stay")};
}

// The literals of one source that still hold a platform word, as "path:line: word in “text”".
std::vector<std::string> offences(const fs::path& path, const Table& table) {
  std::vector<std::string> found;
  for (const Literal& literal : source_texts::joinedLiterals(readFile(path), source_texts::isQml(path))) {
    const std::string text = without(literal.text, table.kept);
    for (const std::string& word : table.words)
      if (holds(text, word))
        found.push_back(fs::relative(path, kSource).string() + ":" + std::to_string(literal.line) + ": " +
                        word + " in \"" + literal.text + "\"");
  }
  return found;
}

TEST(PlatformWordsTest, TableNamesTheWordsAndWhatStays) {
  const Table table = readTable();
  for (const char* word : {"this Mac", "Mac", "System Settings", "Spotlight", "⌘", "Apple Speech"})
    EXPECT_NE(std::find(table.words.begin(), table.words.end(), word), table.words.end()) << word;
  EXPECT_NE(std::find(table.kept.begin(), table.kept.end(), "Intel Mac OS X"), table.kept.end());
}

TEST(PlatformWordsTest, ReadsLiteralsAndWholeWords) {
  struct Case {
    std::string source;
    bool qml;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases{
      {"// \"Mac\" in a comment\nauto a = QStringLiteral(\"on this Mac\");", false, {"on this Mac"}},
      {"/* \"⌘\" */ x = \"\\u2318K\"; c = '\"'; n = 1'000;", false, {"⌘K"}},
      {"R\"x(raw \"Mac\" text)x\" + \"b\\\"c\"", false, {"raw \"Mac\" text", "b\"c"}},
      {"Text { text: 'Mac ' + \"System Settings\" } // \"no\"", true, {"Mac ", "System Settings"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    for (const Literal& literal : literals(c.source, c.qml)) texts.push_back(literal.text);
    EXPECT_EQ(texts, c.texts) << c.source;
  }
  // Adjacent C++ literals are one text, as the compiler reads them; a QML sum is two.
  std::vector<std::string> joined;
  for (const Literal& literal : source_texts::joinedLiterals("f(\"on this \"\n   \"Mac\", \"x\");", false))
    joined.push_back(literal.text);
  EXPECT_EQ(joined, (std::vector<std::string>{"on this Mac", "x"}));
  EXPECT_EQ(source_texts::joinedLiterals("text: \"a\" \"b\"", true).size(), 2U);
  EXPECT_TRUE(holds("Run this on your Mac?", "Mac"));
  EXPECT_FALSE(holds("Macintosh", "Mac"));
  EXPECT_FALSE(holds("QTextBoundaryFinder", "Finder"));
  EXPECT_TRUE(holds("Show in Finder", "Finder"));
  EXPECT_TRUE(holds("⌘K", "⌘"));
  EXPECT_FALSE(holds(without("(Macintosh; Intel Mac OS X 10_15_7)", {"Intel Mac OS X"}), "Mac"));
}

TEST(PlatformWordsTest, NoShownTextHoldsAPlatformWord) {
  const Table table = readTable();
  ASSERT_FALSE(table.words.empty());
  std::vector<std::string> found;
  size_t scanned = 0;
  for (const fs::path& path : source_texts::shownSources(kSource, source_texts::shownRoots())) {
    ++scanned;
    for (std::string& offence : offences(path, table)) found.push_back(std::move(offence));
  }
  EXPECT_GT(scanned, 100U);
  std::ostringstream list;
  for (const std::string& offence : found) list << offence << '\n';
  EXPECT_TRUE(found.empty()) << found.size() << " shown texts hold a platform word:\n" << list.str();
}

}  // namespace
