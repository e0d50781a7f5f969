#include "Bookmarks/BookmarkKeyIndex.hpp"

#include <QAnyStringView>
#include <QString>
#include <type_traits>

namespace mivo {

namespace {

// FNV-1a over the UTF-16 code units, the same for a text held one byte a character or two.
std::uint32_t hashOf(QAnyStringView text) {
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

// Calls `keep` with each key a save is known by (see Bookmark::isKnownBy).
template <typename Keep>
void forEachKey(const Bookmark& save, Keep keep) {
  const SharedText& server = save.firestoreId && !save.firestoreId.isEmpty() ? save.firestoreId : save.docId;
  const SharedText& message = save.messageId();
  const bool hasServer = server && !server.isEmpty();
  const bool hasMessage = message && !message.isEmpty();
  if (hasServer) keep(server.view());
  if (hasMessage) keep(message.view());
  if (!hasServer && !hasMessage) keep(QAnyStringView(save.id()));
}

}  // namespace

BookmarkKeyIndex::BookmarkKeyIndex(const BookmarkRows& rows) : rows_(rows.size()) {
  std::size_t keys = 0;
  for (const Bookmark& save : rows) forEachKey(save, [&keys](QAnyStringView) { ++keys; });
  // At least twice as many slots as keys, a power of two: probes stay short.
  std::size_t width = 16;
  while (width < 2 * keys) width *= 2;
  slots_.assign(width, Slot{});
  const std::size_t mask = width - 1;
  // From the last row up: a key ends at the first row known by it.
  for (std::size_t row = rows.size(); row-- > 0;) {
    const Bookmark& save = rows[row];
    forEachKey(save, [&](QAnyStringView key) {
      const std::uint32_t hash = hashOf(key);
      for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.row == kEmpty) {
          slot = {hash, static_cast<std::uint32_t>(row)};
          return;
        }
        if (slot.hash == hash && rows[slot.row].isKnownBy(key)) {
          slot.row = static_cast<std::uint32_t>(row);
          return;
        }
      }
    });
  }
}

std::optional<std::size_t> BookmarkKeyIndex::find(const BookmarkRows& rows, QStringView key) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t hash = hashOf(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.row == kEmpty) return std::nullopt;
    if (slot.hash == hash && slot.row < rows.size() && rows[slot.row].isKnownBy(key)) return slot.row;
  }
}

}  // namespace mivo
