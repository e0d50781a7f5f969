// HashedRows: the rows of one list under the hash of each key a row is known by, in the order of
// the hashes and, for one hash, of the rows: eight bytes a key, with no empty slots. The keys are
// not held: a lookup finds the hash by a binary search and asks the caller of each row under it
// whether the row is known by the key, in row order. Immutable once made; any thread may read it.
#pragma once

#include <QAnyStringView>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace mivo {

class HashedRows {
 public:
  struct Entry {
    std::uint32_t hash = 0;
    std::uint32_t row = 0;
    friend auto operator<=>(const Entry&, const Entry&) = default;
  };

  // FNV-1a over the UTF-16 code units: the same for a text held one byte a character or two.
  static std::uint32_t hashOf(QAnyStringView text) {
    return text.visit([](auto chars) {
      using Chars = decltype(chars);
      std::uint32_t hash = 2166136261u;
      const auto add = [&hash](char16_t unit) { hash = (hash ^ unit) * 16777619u; };
      if constexpr (std::is_same_v<Chars, QStringView>) {
        for (qsizetype i = 0; i < chars.size(); ++i) add(chars.utf16()[i]);
      } else if constexpr (std::is_same_v<Chars, QLatin1StringView>) {
        for (qsizetype i = 0; i < chars.size(); ++i) add(static_cast<unsigned char>(chars.data()[i]));
      } else {
        const QString wide = QString::fromUtf8(chars.data(), chars.size());
        for (qsizetype i = 0; i < wide.size(); ++i) add(wide.utf16()[i]);
      }
      return hash;
    });
  }

  HashedRows() = default;
  explicit HashedRows(std::vector<Entry> entries) : entries_(std::move(entries)) {
    std::sort(entries_.begin(), entries_.end());
  }

  // The first row under `hash` after the row `after` (from the first when none) for which
  // `knownBy(row)` holds.
  template <class KnownBy>
  std::optional<std::uint32_t> find(std::uint32_t hash, KnownBy&& knownBy,
                                    std::optional<std::uint32_t> after = std::nullopt) const {
    auto at = after ? std::upper_bound(entries_.cbegin(), entries_.cend(), Entry{hash, *after})
                    : std::lower_bound(entries_.cbegin(), entries_.cend(), Entry{hash, 0});
    for (; at != entries_.cend() && at->hash == hash; ++at)
      if (knownBy(at->row)) return at->row;
    return std::nullopt;
  }

  // Every entry, by hash and then row.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace mivo
