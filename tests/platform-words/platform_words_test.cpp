// Every string literal of the application (QML files, C++ sources of Mivo/ and the extension handler,
// tests excluded) against docs/platform-words.md: no literal holds a platform word of its first
// table once the texts of its second table are taken out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = MIVO_SOURCE_DIR;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first backticked text of each table row under `heading`, up to the next heading.
std::vector<std::string> tableColumn(const std::string& markdown, const std::string& heading) {
  std::vector<std::string> words;
  const size_t start = markdown.find("\n## " + heading + "\n");
  if (start == std::string::npos) return words;
  std::istringstream lines(markdown.substr(start + heading.size() + 5));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("## ")) break;
    if (!line.starts_with("| `")) continue;
    const size_t close = line.find('`', 3);
    if (close != std::string::npos) words.push_back(line.substr(3, close - 3));
  }
  return words;
}

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

struct Literal {
  std::string text;
  int line = 0;
};

// The string literals of a C++ or QML source: comments skipped, escapes read (\uXXXX, \UXXXXXXXX
// and \xNN as characters), raw C++ strings whole, QML's single-quoted and template strings too.
std::vector<Literal> literals(const std::string& source, bool qml) {
  std::vector<Literal> found;
  int line = 1;
  size_t i = 0;
  const size_t n = source.size();
  auto hex = [&](size_t from, size_t count) {
    uint32_t value = 0;
    for (size_t k = from; k < from + count && k < n; ++k) {
      const char digit = static_cast<char>(std::tolower(static_cast<unsigned char>(source[k])));
      value = value * 16 + static_cast<uint32_t>(digit >= 'a' ? digit - 'a' + 10 : digit - '0');
    }
    return value;
  };
  // Whether an R at `at` opens a raw string: not the end of a name, unless the name is a prefix.
  auto rawStart = [&](size_t at) {
    if (at == 0 || !(std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_'))
      return true;
    const char before = source[at - 1];
    return before == 'L' || before == 'u' || before == 'U' ||
           (before == '8' && at > 1 && source[at - 2] == 'u');
  };
  while (i < n) {
    const char c = source[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < n && source[i + 1] == '/') {
      while (i < n && source[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
      i += 2;
      while (i + 1 < n && !(source[i] == '*' && source[i + 1] == '/')) line += source[i++] == '\n';
      i += 2;
    } else if (!qml && c == 'R' && i + 1 < n && source[i + 1] == '"' && rawStart(i)) {
      const size_t open = source.find('(', i + 2);
      const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
      const size_t end = source.find(close, open);
      Literal literal{source.substr(open + 1, end - open - 1), line};
      line += static_cast<int>(std::count(literal.text.begin(), literal.text.end(), '\n'));
      found.push_back(std::move(literal));
      i = end + close.size();
    } else if (c == '"' || (c == '\'' && qml) || (c == '`' && qml)) {
      Literal literal{{}, line};
      ++i;
      while (i < n && source[i] != c) {
        if (source[i] == '\\' && i + 1 < n) {
          const char e = source[i + 1];
          if (e == 'u' && i + 5 < n && source[i + 2] != '{') {
            appendUtf8(literal.text, hex(i + 2, 4));
            i += 6;
          } else if (e == 'U' && i + 9 < n) {
            appendUtf8(literal.text, hex(i + 2, 8));
            i += 10;
          } else if (e == 'x' && i + 3 < n && std::isxdigit(static_cast<unsigned char>(source[i + 2]))) {
            literal.text += static_cast<char>(hex(i + 2, 2));
            i += 4;
          } else {
            literal.text += e == 'n' ? ' ' : e;
            i += 2;
          }
        } else {
          if (source[i] == '\n') ++line;
          literal.text += source[i++];
        }
      }
      ++i;
      found.push_back(std::move(literal));
    } else if (c == '\'' && !qml) {
      // A character literal, or a digit separator (1'000).
      if (i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1]))) {
        ++i;
        continue;
      }
      ++i;
      while (i < n && source[i] != '\'') i += source[i] == '\\' ? 2 : 1;
      ++i;
    } else {
      ++i;
    }
  }
  return found;
}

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
  const bool qml = path.extension() == ".qml" || path.extension() == ".js";
  for (const Literal& literal : literals(readFile(path), qml)) {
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
  for (const char* root : {"Mivo", "MivoSafariExtension/src", "MivoSafariExtension/include"}) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSource / root)) {
      if (!entry.is_regular_file()) continue;
      const fs::path& path = entry.path();
      const std::string relative = fs::relative(path, kSource).string();
      if (relative.find("/tests/") != std::string::npos) continue;
      const std::string extension = path.extension().string();
      if (extension != ".cpp" && extension != ".hpp" && extension != ".qml" && extension != ".js") continue;
      ++scanned;
      for (std::string& offence : offences(path, table)) found.push_back(std::move(offence));
    }
  }
  EXPECT_GT(scanned, 100U);
  std::ostringstream list;
  for (const std::string& offence : found) list << offence << '\n';
  EXPECT_TRUE(found.empty()) << found.size() << " shown texts hold a platform word:\n" << list.str();
}

}  // namespace
