// HeldTextHandle: what the compact texts (SharedText, CompactText) share: one counted pointer to a
// heap block holding an optional text, read as std::optional<QString> is (has_value, bool, *, ->,
// value, value_or, optional, reset, emplace), * and value() making a QString from the block.
// `Text` is the compact text itself; `Block` has `refs`, size(), wide(), text() and a static
// destroy(). Like a plain value, one object is used by one thread at a time; copies may go to
// other threads.
#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace mivo {

template <class Text, class Block>
class HeldTextHandle {
 public:
  using value_type = QString;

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
    static_cast<Text&>(*this) = Text(QString(std::forward<Args>(args)...));
  }
  void reset() noexcept {
    release();
    block_ = nullptr;
  }
  std::optional<QString> optional() const {
    return block_ ? std::optional<QString>(block_->text()) : std::nullopt;
  }

  // Whether every character is ASCII (then the characters are held a byte each).
  bool isAscii() const { return !block_ || !block_->wide(); }
  qsizetype size() const { return block_ ? block_->size() : 0; }
  bool isEmpty() const { return size() == 0; }
  // Whether both hold the very same block (not only equal texts).
  bool sharesWith(const Text& other) const { return block_ == other.block_; }

  void swap(Text& other) noexcept { std::swap(block_, other.block_); }

 protected:
  HeldTextHandle() = default;
  explicit HeldTextHandle(Block* block) noexcept : block_(block) {}
  HeldTextHandle(const HeldTextHandle& other) noexcept : block_(other.block_) { retain(); }
  HeldTextHandle(HeldTextHandle&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  HeldTextHandle& operator=(const HeldTextHandle& other) noexcept {
    HeldTextHandle copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  HeldTextHandle& operator=(HeldTextHandle&& other) noexcept {
    HeldTextHandle taken(std::move(other));
    std::swap(block_, taken.block_);
    return *this;
  }
  ~HeldTextHandle() { release(); }

  Block* block_ = nullptr;

 private:
  void retain() noexcept {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Block::destroy(block_);
  }
};

}  // namespace mivo
