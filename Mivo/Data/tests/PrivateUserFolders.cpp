// Compiled into every application test program. The application keeps files in the user's
// folders (the desktop search index and the web cache under the cache home, keymaps, voice memos
// and smart collections under the data home, the app group's queues and autostart entries under
// the config home) and in the temporary folder; test programs run side by side, and two of them
// sharing one of those files change each other's state mid-test (one's claim of the search index
// empties the other's). Each test process therefore has its own cache, config, data and state
// homes and its own temporary folder below one folder of its own, set before main and removed at
// exit by the process that made it; the programs it starts inherit them. A test program started
// by another (a test that runs itself as a second process, and may kill it) makes its folder
// inside the other's, so that nothing it leaves outlives the run.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace {

// The folder of the test process that started this one, if a test process did.
constexpr const char* kOuterVariable = "MIVO_TEST_PRIVATE_ROOT";

class PrivateUserFolders {
 public:
  PrivateUserFolders() : owner_(::getpid()) {
    // NOLINTBEGIN(concurrency-mt-unsafe): before main
    const char* outer = std::getenv(kOuterVariable);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = outer && *outer
                              ? std::string(outer) + "/inner-XXXXXX"
                              : std::string(tmp && *tmp ? tmp : "/tmp") + "/mivo-test-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mivo-test-home-XXXXXX";
      if (!::mkdtemp(pattern.data())) std::abort();
    }
    root_ = pattern;
    ::setenv(kOuterVariable, root_.c_str(), 1);
    // NOLINTEND(concurrency-mt-unsafe)
    for (const auto& [variable, folder] :
         {std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_CONFIG_HOME", "config"},
          std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_STATE_HOME", "state"},
          std::pair{"TMPDIR", "tmp"}}) {
      const std::filesystem::path path = root_ / folder;
      std::filesystem::create_directory(path);
      ::setenv(variable, path.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before main
    }
  }
  ~PrivateUserFolders() {
    // A forked child that ends with exit() leaves its parent's folders alone.
    if (::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateUserFolders(const PrivateUserFolders&) = delete;
  PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

 private:
  pid_t owner_;
  std::filesystem::path root_;
};

const PrivateUserFolders folders;

}  // namespace
