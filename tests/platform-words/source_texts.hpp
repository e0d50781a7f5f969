// The texts of the application's sources for the checks of shown texts: a source file read
// whole, the string literals of a C++ or QML source (with where each stands), adjacent C++
// literals joined as the compiler joins them, the tables of a markdown file, and the sources of
// the application, its extension handler and its server (tests excluded).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace source_texts {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first backticked text of each table row under `heading`, up to the next heading.
inline std::vector<std::string> tableColumn(const std::string& markdown, const std::string& heading) {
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

inline void appendUtf8(std::string& out, uint32_t code) {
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
  size_t begin = 0;  // the offsets of its opening and just past its closing quote
  size_t end = 0;
};

// The string literals of a C++ or QML source: comments skipped, escapes read (\uXXXX, \UXXXXXXXX
// and \xNN as characters), raw C++ strings whole, QML's single-quoted and template strings too.
inline std::vector<Literal> literals(const std::string& source, bool qml) {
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
      Literal literal{source.substr(open + 1, end - open - 1), line, i, end + close.size()};
      line += static_cast<int>(std::count(literal.text.begin(), literal.text.end(), '\n'));
      found.push_back(std::move(literal));
      i = end + close.size();
    } else if (c == '"' || (c == '\'' && qml) || (c == '`' && qml)) {
      Literal literal{{}, line, i, 0};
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
      literal.end = i;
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

// The literals with each run of C++ literals that only white space parts ("a " "b") made one.
inline std::vector<Literal> joinedLiterals(const std::string& source, bool qml) {
  std::vector<Literal> joined;
  for (Literal& literal : literals(source, qml)) {
    if (!qml && !joined.empty() && joined.back().end <= literal.begin &&
        std::all_of(source.begin() + static_cast<std::ptrdiff_t>(joined.back().end),
                    source.begin() + static_cast<std::ptrdiff_t>(literal.begin),
                    [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; })) {
      joined.back().text += literal.text;
      joined.back().end = literal.end;
      continue;
    }
    joined.push_back(std::move(literal));
  }
  return joined;
}

inline bool isQml(const fs::path& path) { return path.extension() == ".qml" || path.extension() == ".js"; }

// The C++, QML and JavaScript sources under `roots` of `source`, tests excluded, in a fixed order.
inline std::vector<fs::path> shownSources(const fs::path& source, const std::vector<std::string>& roots) {
  std::vector<fs::path> paths;
  for (const std::string& root : roots) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source / root)) {
      if (!entry.is_regular_file()) continue;
      const fs::path& path = entry.path();
      if (fs::relative(path, source).string().find("/tests/") != std::string::npos) continue;
      const std::string extension = path.extension().string();
      if (extension == ".cpp" || extension == ".hpp" || extension == ".qml" || extension == ".js")
        paths.push_back(path);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Every root whose texts a user reads: the application, the extension handler, the server.
inline const std::vector<std::string>& shownRoots() {
  static const std::vector<std::string> roots{
      "Mivo", "MivoSafariExtension/src", "MivoSafariExtension/include", "mivo-server", "mivo-server-store"};
  return roots;
}

}  // namespace source_texts
