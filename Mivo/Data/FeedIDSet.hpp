// FeedIDSet: the ids a run over the server's feed has handed on, so that an item a later page
// repeats is left out. A large library's ids are kept compactly: an id in the servers' usual
// form (a UUID in lower-case hex with its four dashes) as its 16 bytes in one open-addressed
// table, any other id as its text. Membership is exact in both cases: the packed form is the
// text's own bytes, not a hash of it. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mivo {

class FeedIDSet {
 public:
  // True when `id` was not in the set; it is now.
  bool insert(std::string_view id);
  bool contains(std::string_view id) const;
  std::size_t size() const { return packedCount_ + (hasZero_ ? 1 : 0) + others_.size(); }
  // The bytes the packed table holds (the other ids are not counted).
  std::size_t tableBytes() const { return slots_.capacity() * sizeof(Key); }

 private:
  struct Key {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const Key&) const = default;
  };
  static std::optional<Key> packed(std::string_view id);
  static std::size_t hashOf(const Key& key);
  // The slot holding `key`, else the empty slot where it belongs.
  std::size_t slotOf(const Key& key) const;
  void grow();

  // A zero key marks an empty slot; the id that packs to zero is kept by `hasZero_`.
  std::vector<Key> slots_;
  std::size_t packedCount_ = 0;
  bool hasZero_ = false;
  std::unordered_set<std::string> others_;
};

}  // namespace mivo
