// Header lines keep their order, and an append that runs out of memory loses nothing already added.
#include "mivo_curl/header_list.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using mivo_curl::append_header;
using mivo_curl::HeaderList;

std::vector<std::string> lines(const HeaderList& list) {
  std::vector<std::string> out;
  for (const curl_slist* l = list.get(); l != nullptr; l = l->next) out.emplace_back(l->data);
  return out;
}

// curl's allocations, failing while `starved` is set.
std::atomic<bool> starved{false};
// These five stand in for malloc, free, realloc, strdup and calloc in curl. They share the C heap,
// so give_back can release what any of the others returned, and it works even while starved.
void* take(std::size_t n) { return starved ? nullptr : std::malloc(n); }
void give_back(void* p) { std::free(p); }
void* grow(void* p, std::size_t n) { return starved ? nullptr : std::realloc(p, n); }
char* copy(const char* s) { return starved ? nullptr : ::strdup(s); }
void* take_zeroed(std::size_t count, std::size_t n) { return starved ? nullptr : std::calloc(count, n); }

TEST(HeaderList, LinesKeepTheirOrderUnderTheFirstOnesHead) {
  HeaderList list;
  ASSERT_TRUE(append_header(list, "Accept: application/json"));
  const curl_slist* head = list.get();
  ASSERT_TRUE(append_header(list, "Authorization: Bearer t"));
  ASSERT_TRUE(append_header(list, "Expect:"));
  // The list owns its lines through the head, so an append must leave that pointer as it was.
  EXPECT_EQ(list.get(), head);
  EXPECT_EQ(lines(list),
            (std::vector<std::string>{"Accept: application/json", "Authorization: Bearer t", "Expect:"}));
}

TEST(HeaderList, AnAppendWithoutMemoryFailsAndKeepsTheList) {
  // This program's only curl user: the allocators take effect with its first initialisation.
  ASSERT_EQ(curl_global_init_mem(CURL_GLOBAL_NOTHING, take, give_back, grow, copy, take_zeroed), CURLE_OK);
  HeaderList empty;
  HeaderList list;
  // Added before memory runs out, so that the two refusals below cover both cases: a list with no
  // head yet and one with a line to lose.
  ASSERT_TRUE(append_header(list, "A: 1"));
  starved = true;
  EXPECT_FALSE(append_header(empty, "B: 2"));
  EXPECT_FALSE(append_header(list, "B: 2"));
  starved = false;
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(lines(list), (std::vector<std::string>{"A: 1"}));
  // A refused append must also leave the list fit for use: the next line follows "A: 1" directly,
  // with no trace of "B: 2".
  ASSERT_TRUE(append_header(list, "C: 3"));
  EXPECT_EQ(lines(list), (std::vector<std::string>{"A: 1", "C: 3"}));
  curl_global_cleanup();
}

}  // namespace
