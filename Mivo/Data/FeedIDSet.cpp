/*
 * Stores each id in one of three places: packed into the probing table, as the zero flag, or as
 * text. Insert and contains choose the place by the same steps, so an id is always looked up where
 * it was put.
 */
#include "Data/FeedIDSet.hpp"

#include <utility>

namespace mivo {

namespace {

// The table grows when it would be fuller than this many fifths.
constexpr std::size_t kMaxFifths = 4;
// Must be a power of two: slotOf masks with size - 1, and doubling keeps it so.
constexpr std::size_t kFirstSlots = 64;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Upper-case hex is not packed, so the same UUID in another case counts as a different id.
std::optional<FeedIDSet::Key> FeedIDSet::packed(std::string_view id) {
  if (id.size() != 36) return std::nullopt;
  Key key;
  int digits = 0;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (id[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hexValue(id[i]);
    if (value < 0) return std::nullopt;
    // The first 16 digits fill high, the other 16 low.
    std::uint64_t& half = digits < 16 ? key.high : key.low;
    half = (half << 4) | static_cast<std::uint64_t>(value);
    ++digits;
  }
  return key;
}

std::size_t FeedIDSet::hashOf(const Key& key) {
  // The halves mixed (splitmix64's finaliser): ids need not be random in every bit.
  std::uint64_t x = key.high ^ (key.low * 0x9E3779B97F4A7C15ULL);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return static_cast<std::size_t>(x);
}

// Linear probing; needs a non-empty table with at least one free slot, or the search would not
// end.
std::size_t FeedIDSet::slotOf(const Key& key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hashOf(key) & mask;
  while (!(slots_[at] == Key{}) && !(slots_[at] == key)) at = (at + 1) & mask;
  return at;
}

// Every key is placed anew because its slot depends on the table's size; packedCount_ stays the
// same.
void FeedIDSet::grow() {
  std::vector<Key> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Key{});
  for (const Key& key : old) {
    if (!(key == Key{})) slots_[slotOf(key)] = key;
  }
}

bool FeedIDSet::insert(std::string_view id) {
  const std::optional<Key> key = packed(id);
  if (!key) return others_.emplace(id).second;
  if (*key == Key{}) return !std::exchange(hasZero_, true);
  // With 64 slots, 51 keys fit (255 <= 256) and the 52nd doubles the table (260 > 256). An empty
  // table grows here before its first probe.
  if ((packedCount_ + 1) * 5 > slots_.size() * kMaxFifths) grow();
  Key& slot = slots_[slotOf(*key)];
  if (slot == *key) return false;
  slot = *key;
  ++packedCount_;
  return true;
}

bool FeedIDSet::contains(std::string_view id) const {
  const std::optional<Key> key = packed(id);
  if (!key) return others_.contains(std::string(id));
  if (*key == Key{}) return hasZero_;
  return !slots_.empty() && slots_[slotOf(*key)] == *key;
}

}  // namespace mivo
