// Every modal Popup, Dialog or Drawer in the application's QML (tests excluded) says `focus: true`
// among its own properties: a popup without the focus never sees Escape, so its close policy and
// the Escape handlers of what it holds do nothing, and the keys go to the page beneath it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = MIVO_SOURCE_DIR;

std::vector<std::string> linesOf(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The properties a block opened at `open` sets itself (one brace level in), as written.
std::string ownProperties(const std::vector<std::string>& lines, size_t open) {
  std::string own;
  int depth = 0;
  for (size_t i = open; i < lines.size(); ++i) {
    for (const char c : lines[i]) {
      if (c == '{') ++depth;
      if (c == '}') --depth;
      if (depth == 1 && i > open) own += c;
      if (depth == 0 && i >= open && c == '}') return own;
    }
    if (depth == 1) own += '\n';
  }
  return own;
}

}  // namespace

TEST(ModalSheets, EveryModalSheetTakesTheFocus) {
  const std::regex opening(R"(^\s*(Popup|Dialog|Drawer)\s*\{)");
  const std::regex modal(R"((^|[\s;])modal:\s*true\b)");
  const std::regex focus(R"((^|[\s;])focus:\s*true\b)");
  std::vector<std::string> unfocused;
  size_t sheets = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "Mivo")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".qml" || path.string().find("/tests/") != std::string::npos) continue;
    const std::vector<std::string> lines = linesOf(path);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!std::regex_search(lines[i], opening)) continue;
      const std::string own = ownProperties(lines, i);
      if (!std::regex_search(own, modal)) continue;
      ++sheets;
      if (!std::regex_search(own, focus))
        unfocused.push_back(fs::relative(path, kSource).string() + ":" + std::to_string(i + 1));
    }
  }
  EXPECT_GT(sheets, 10U);
  std::ostringstream list;
  for (const std::string& place : unfocused) list << "\n  " << place;
  EXPECT_TRUE(unfocused.empty()) << "modal sheets without focus: true:" << list.str();
}
