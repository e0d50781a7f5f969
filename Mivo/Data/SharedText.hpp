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

namespace mivo {

class SharedText {
 public:
  using value_type = QString;

  SharedText() = default;
  // Implicit, as std::optional's are, so assignments from a text or an optional read the same.
  SharedText(std::nullopt_t) {}
  SharedText(QStringView text) : block_(Block::make(text)) {}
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

  SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(); }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText copy(other);
    swap(copy);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    SharedText taken(std::move(other));
    swap(taken);
    return *this;
  }
  SharedText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  ~SharedText() { release(); }

  bool has_value() const { return block_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // A copy as a plain optional, for callers that take one.
  operator std::optional<QString>() const { return optional(); }

  // The text, made from the block (a present text only).
  QString operator*() const { return block_->text(); }
  // For a call on the text: `title->trimmed()`.
  struct Arrow {
    QString text;
    const QString* operator->() const { return &text; }
  };
  Arrow operator->() const { return {block_->text()}; }
  QString value() const {
    if (!block_) throw std::bad_optional_access();
    return block_->text();
  }
  template <class U>
  QString value_or(U&& fallback) const {
    return block_ ? block_->text() : static_cast<QString>(std::forward<U>(fallback));
  }
  template <class... Args>
  void emplace(Args&&... args) {
    *this = SharedText(QString(std::forward<Args>(args)...));
  }
  void reset() noexcept {
    release();
    block_ = nullptr;
  }

  // The characters in place (an empty view when absent); valid while this object holds them.
  QAnyStringView view() const { return block_ ? block_->view() : QAnyStringView(); }
  // Whether every character is ASCII (then view() is Latin-1, one byte a character).
  bool isAscii() const { return !block_ || !block_->wide(); }
  // The characters of an ASCII text in place (empty for any other).
  QLatin1StringView ascii() const {
    return block_ && !block_->wide() ? QLatin1StringView(block_->bytes(), block_->size())
                                     : QLatin1StringView();
  }
  qsizetype size() const { return block_ ? block_->size() : 0; }
  bool isEmpty() const { return size() == 0; }

  std::optional<QString> optional() const {
    return block_ ? std::optional<QString>(block_->text()) : std::nullopt;
  }
  // Whether both hold the very same block (not only equal texts).
  bool sharesWith(const SharedText& other) const { return block_ == other.block_; }

  void swap(SharedText& other) noexcept { std::swap(block_, other.block_); }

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

 private:
  // A header and the characters after it, in one allocation.
  struct Block {
    std::atomic<std::int32_t> refs{1};
    std::uint32_t length = 0;  // characters; the top bit marks UTF-16 characters
    static constexpr std::uint32_t kWide = 0x80000000u;

    static Block* make(QStringView text);
    static void destroy(Block* block) noexcept;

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

  void retain() noexcept {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Block::destroy(block_);
  }

  Block* block_ = nullptr;
};

}  // namespace mivo
