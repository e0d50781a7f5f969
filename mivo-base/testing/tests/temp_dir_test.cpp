#include "mivo_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace fs = std::filesystem;

TEST(TempDir, IsFreshAndGoesWithEverythingInIt) {
  fs::path kept;
  {
    const mivo_testing::TempDir a("mivo-testing");
    const mivo_testing::TempDir b("mivo-testing");
    ASSERT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_TRUE(fs::is_empty(a.path()));
    EXPECT_EQ(a.path().filename().string().rfind("mivo-testing-", 0), 0u);
    EXPECT_EQ(a.file("x.db"), a.path() / "x.db");
    fs::create_directories(a.path() / "locked" / "inner");
    std::ofstream(a.path() / "locked" / "inner" / "f") << "data";
    // A test that takes access away must not leave its directory behind.
    ASSERT_EQ(::chmod((a.path() / "locked" / "inner").c_str(), 0), 0);
    ASSERT_EQ(::chmod((a.path() / "locked").c_str(), 0), 0);
    kept = a.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, RefusesAPrefixItCannotMake) {
  EXPECT_THROW(mivo_testing::TempDir("no-such-dir/sub"), std::runtime_error);
}
