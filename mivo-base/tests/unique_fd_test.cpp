#include "mivo_base/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace {

using mivo_base::UniqueFd;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Two fresh descriptors, each on its own end of one pipe.
struct Pair {
  int a = -1;
  int b = -1;
  Pair() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    a = ends[0];
    b = ends[1];
  }
};

TEST(UniqueFd, EachDescriptorIsClosedOnceByItsLastOwnerOrLeftToWhoeverReleasedIt) {
  struct Case {
    const char* what;
    // Runs with owners in scope; returns the descriptor (if any) that was released, which the test
    // then closes itself.
    std::function<int(const Pair&)> run;
    bool a_open_after;
    bool b_open_after;
  };
  const Case cases[] = {
      {"destroyed owner closes",
       [](const Pair& p) {
         const UniqueFd a(p.a);
         EXPECT_TRUE(a);
         EXPECT_EQ(a.get(), p.a);
         return -1;
       },
       false, true},
      {"release hands the descriptor back unclosed",
       [](const Pair& p) {
         UniqueFd a(p.a);
         const int fd = a.release();
         EXPECT_FALSE(a);
         EXPECT_EQ(a.get(), -1);
         EXPECT_TRUE(is_open(fd));
         return fd;
       },
       true, true},
      {"reset closes the old and owns the new",
       [](const Pair& p) {
         UniqueFd a(p.a);
         a.reset(p.b);
         EXPECT_FALSE(is_open(p.a));
         EXPECT_EQ(a.get(), p.b);
         return -1;
       },
       false, false},
      {"reset to nothing closes now",
       [](const Pair& p) {
         UniqueFd a(p.a);
         a.reset();
         EXPECT_FALSE(is_open(p.a));
         EXPECT_FALSE(a);
         return -1;
       },
       false, true},
      {"reset to the descriptor held keeps it open",
       [](const Pair& p) {
         UniqueFd a(p.a);
         a.reset(p.a);
         EXPECT_TRUE(is_open(p.a));
         return -1;
       },
       false, true},
      {"move construction leaves the source empty",
       [](const Pair& p) {
         UniqueFd a(p.a);
         {
           const UniqueFd moved(std::move(a));
           EXPECT_EQ(moved.get(), p.a);
         }
         EXPECT_FALSE(is_open(p.a));
         EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): moved-from is specified empty
         return -1;
       },
       false, true},
      {"move assignment closes what the target held",
       [](const Pair& p) {
         UniqueFd a(p.a);
         UniqueFd b(p.b);
         b = std::move(a);
         EXPECT_FALSE(is_open(p.b));
         EXPECT_EQ(b.get(), p.a);
         EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move)
         return -1;
       },
       false, false},
      {"self move assignment keeps the descriptor",
       [](const Pair& p) {
         UniqueFd a(p.a);
         UniqueFd& same = a;
         a = std::move(same);
         EXPECT_TRUE(is_open(p.a));
         EXPECT_EQ(a.get(), p.a);
         return -1;
       },
       false, true},
      {"an empty owner closes nothing",
       [](const Pair&) {
         UniqueFd none;
         EXPECT_FALSE(none);
         none.reset();
         return -1;
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Pair p;
    const int released = c.run(p);
    EXPECT_EQ(is_open(p.a), c.a_open_after);
    EXPECT_EQ(is_open(p.b), c.b_open_after);
    if (released >= 0) ::close(released);
    for (const int fd : {p.a, p.b})
      if (fd != released && is_open(fd)) ::close(fd);
  }
}

}  // namespace
