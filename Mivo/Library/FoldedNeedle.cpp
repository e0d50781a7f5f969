#include "Library/FoldedNeedle.hpp"

#include <bit>

namespace mivo {
namespace {

// A unit of a haystack as UTF-16 (a Latin-1 byte is its code point).
constexpr char16_t unit(char16_t u) { return u; }
constexpr char16_t unit(char u) { return static_cast<unsigned char>(u); }

constexpr char16_t foldOf(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? char16_t(0x20) : char16_t(0);
}

}  // namespace

FoldedNeedle::FoldedNeedle(const QString& folded) : units_(folded) {
  folds_.reserve(static_cast<std::size_t>(units_.size()));
  for (QChar c : units_) {
    folds_.push_back(foldOf(c.unicode()));
    if (c.unicode() >= 0x80) ascii_ = false;
  }
}

template <class Unit>
bool FoldedNeedle::matchesAt(const Unit* at) const {
  const char16_t* units = reinterpret_cast<const char16_t*>(units_.utf16());
  for (qsizetype k = 0; k < units_.size(); ++k) {
    if (char16_t(unit(at[k]) | folds_[static_cast<std::size_t>(k)]) != units[k]) return false;
  }
  return true;
}

qsizetype FoldedNeedle::indexIn(QStringView text, qsizetype from) const {
  if (from > text.size()) return -1;
  const qsizetype at = indexIn(reinterpret_cast<const char16_t*>(text.utf16()) + from, text.size() - from);
  return at < 0 ? -1 : from + at;
}

qsizetype FoldedNeedle::indexIn(QLatin1StringView text, qsizetype from) const {
  if (from > text.size()) return -1;
  const qsizetype at = indexIn(text.data() + from, text.size() - from);
  return at < 0 ? -1 : from + at;
}

template <class Unit>
qsizetype FoldedNeedle::indexIn(const Unit* haystack, qsizetype size) const {
  const qsizetype length = units_.size();
  if (length == 0) return 0;
  if (size < length) return -1;
  const auto* units = reinterpret_cast<const char16_t*>(units_.utf16());
  // Places where the first two units match are candidates; the rest is compared there. A
  // one-unit needle compares its unit twice.
  const char16_t first = units[0], firstFold = folds_[0];
  const char16_t second = units[length > 1 ? 1 : 0], secondFold = folds_[length > 1 ? 1 : 0];
  const qsizetype places = size - length + 1;
  const qsizetype secondAt = length > 1 ? 1 : 0;
  constexpr qsizetype kBlock = 8;
  qsizetype i = 0;
  for (; i + kBlock <= places; i += kBlock) {
    unsigned hits = 0;
    for (qsizetype k = 0; k < kBlock; ++k) {
      // Both tests every time (no short circuit), so that the block compiles to vector compares.
      const unsigned candidate = unsigned(char16_t(unit(haystack[i + k]) | firstFold) == first) &
                                 unsigned(char16_t(unit(haystack[i + k + secondAt]) | secondFold) == second);
      hits |= candidate << k;
    }
    while (hits != 0) {
      const int k = std::countr_zero(hits);
      if (matchesAt(haystack + i + k)) return i + k;
      hits &= hits - 1;
    }
  }
  for (; i < places; ++i) {
    if (matchesAt(haystack + i)) return i;
  }
  return -1;
}

}  // namespace mivo
