// No signal connection, timer or queued call in the application's tests takes the test object
// (`this`) as its context while its functor captures by reference: the test object outlives the
// test function, so such a watcher still runs during the teardown of what the test built (a
// window, a service) and writes to the function's locals after they are gone. Its context is a
// local declared after the locals it writes, so that it ends first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = MIVO_SOURCE_DIR;

std::string textOf(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The arguments of the call whose parenthesis opens at `open`, split at its own commas.
std::vector<std::string> argumentsAt(const std::string& text, size_t open) {
  std::vector<std::string> arguments(1);
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      if (depth++ == 0) continue;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) break;
    } else if (c == ',' && depth == 1) {
      arguments.emplace_back();
      continue;
    }
    arguments.back() += c;
  }
  for (std::string& argument : arguments) {
    const size_t first = argument.find_first_not_of(" \t\n");
    argument = first == std::string::npos ? std::string() : argument.substr(first);
  }
  return arguments;
}

std::vector<std::string> watchersWithTheTestAsContext(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string call : {"connect(", "singleShot(", "invokeMethod("}) {
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      const std::vector<std::string> arguments = argumentsAt(text, at + call.size() - 1);
      for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i - 1] == "this" && arguments[i].rfind("[&", 0) == 0) {
          const auto line =
              std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
          found.push_back(std::to_string(line));
        }
      }
    }
  }
  return found;
}

}  // namespace

TEST(TestWatchers, TheCheckFindsAWatcherWithTheTestAsContext) {
  EXPECT_EQ(watchersWithTheTestAsContext("connect(&a, &A::changed, this, [&] { seen << 1; });").size(), 1U);
  EXPECT_EQ(
      watchersWithTheTestAsContext("connect(&a, &A::changed,\n  this,\n  [&seen] { seen << 1; });").size(),
      1U);
  EXPECT_EQ(watchersWithTheTestAsContext("QTimer::singleShot(0, this, [&] { done = true; });").size(), 1U);
  EXPECT_TRUE(watchersWithTheTestAsContext("connect(&a, &A::changed, &watch, [&] { seen << 1; });").empty());
  EXPECT_TRUE(watchersWithTheTestAsContext("connect(&a, &A::changed, this, [this] { f(); });").empty());
  EXPECT_TRUE(watchersWithTheTestAsContext("connect(&a, &A::changed, this, &T::slot);").empty());
}

TEST(TestWatchers, NoWatcherOutlivesTheLocalsItWrites) {
  std::vector<std::string> outliving;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "Mivo")) {
    const fs::path& path = entry.path();
    const std::string name = path.string();
    if (name.find("/tests/") == std::string::npos) continue;
    if (path.extension() != ".cpp" && path.extension() != ".hpp") continue;
    for (const std::string& line : watchersWithTheTestAsContext(textOf(path)))
      outliving.push_back(fs::relative(path, kSource).string() + ":" + line);
  }
  std::string list;
  for (const std::string& place : outliving) list += "\n  " + place;
  EXPECT_TRUE(outliving.empty()) << "watchers with the test object as context that capture by reference:"
                                 << list;
}
