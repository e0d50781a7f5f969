// SharedText: an optional text for a field that many records lack or repeat, held compactly.
// Absent it costs one pointer; present, the characters live once in a single block on the heap,
// one byte each when the text is ASCII (as most links, ids and previews are), else as UTF-16,
// and copies of the record (and the fields or records handed the same text) share the block.
// The text never changes in place: assigning gives the field another block.
// Reads as std::optional<QString> does (has_value, bool, *, ->, value, value_or, reset, emplace,
// comparisons), except that * and value() give a QString made from the block: code that reads a
// text many times, or only matches or compares it, uses view() instead, which makes nothing.
// Like a plain value, one object is used by one thread at a time; copies may go to other threads.
#pragma once

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <atomic>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "Data/HeldTextHandle.hpp"

namespace mivo {

namespace held {

// A SharedText's header and the characters after it, in one allocation.
struct SharedBlock {
  std::atomic<std::int32_t> refs{1};
  std::uint32_t length = 0;  // characters; the top bit marks UTF-16 characters
  static constexpr std::uint32_t kWide = 0x80000000u;

  static SharedBlock* make(QStringView text);
  static void destroy(SharedBlock* block) noexcept;

  bool wide() const { return (length & kWide) != 0; }
  qsizetype size() const { return static_cast<qsizetype>(length & ~kWide); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  QAnyStringView view() const {
    if (wide()) return QStringView(reinterpret_cast<const char16_t*>(bytes()), size());
    return QLatin1StringView(bytes(), size());
  }
  QString text() const {
    if (wide()) return QString(reinterpret_cast<const QChar*>(bytes()), size());
    return QString::fromLatin1(bytes(), size());
  }
};

}  // namespace held

class SharedText : public HeldTextHandle<SharedText, held::SharedBlock> {
  using Block = held::SharedBlock;

 public:
  SharedText() = default;
  // Implicit, as std::optional's are, so assignments from a text or an optional read the same.
  SharedText(std::nullopt_t) {}
  SharedText(QStringView text) : HeldTextHandle(Block::make(text)) {}
  SharedText(const QString& text) : SharedText(QStringView(text)) {}
  // From anything else a QString is made of (a text literal).
  template <class U>
    requires(std::is_constructible_v<QString, U &&> && !std::is_convertible_v<U &&, QStringView> &&
             !std::is_same_v<std::remove_cvref_t<U>, SharedText> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<QString>>)
  SharedText(U&& text) : SharedText(QString(std::forward<U>(text))) {}
  SharedText(const std::optional<QString>& text) {
    if (text) block_ = Block::make(*text);
  }
  SharedText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }

  // The characters in place (an empty view when absent); valid while this object holds them.
  QAnyStringView view() const { return block_ ? block_->view() : QAnyStringView(); }
  // The characters of an ASCII text in place (empty for any other).
  QLatin1StringView ascii() const {
    return block_ && !block_->wide() ? QLatin1StringView(block_->bytes(), block_->size())
                                     : QLatin1StringView();
  }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    if (a.block_ == b.block_) return true;
    return a.block_ && b.block_ && QAnyStringView::equal(a.block_->view(), b.block_->view());
  }
  friend bool operator==(const SharedText& a, std::nullopt_t) { return !a.block_; }
  friend bool operator==(const SharedText& a, QStringView b) {
    return a.block_ && QAnyStringView::equal(a.block_->view(), b);
  }
  friend bool operator==(const SharedText& a, const QString& b) { return a == QStringView(b); }
  friend bool operator==(const SharedText& a, QLatin1StringView b) {
    return a.block_ && QAnyStringView::equal(a.block_->view(), b);
  }
  friend bool operator==(const SharedText& a, const std::optional<QString>& b) {
    return b ? a == QStringView(*b) : !a.block_;
  }
};

}  // namespace mivo
