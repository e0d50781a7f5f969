// SharedPart: an optional value for a field that many records lack or repeat. Absent it costs
// one pointer; present, the value lives once on the heap and copies of the record (and the
// fields or records handed the same part) share it until one of them changes it (copy on
// write). Reads as std::optional does: has_value, bool, *, ->, value, value_or, reset, emplace,
// comparison with nullopt, a value, an optional or another part, and it converts to a plain
// optional. Like a plain value, one object is used by one thread at a time; copies may go to
// other threads.
#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <optional>
#include <type_traits>
#include <utility>

namespace mivo {

template <class T>
class SharedPart {
 public:
  using value_type = T;

  SharedPart() = default;
  // Implicit, as std::optional's are, so assignments from a value or an optional read the same.
  SharedPart(std::nullopt_t) {}
  // From anything a T is made of (a value, a text literal for a text).
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, SharedPart> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>)
  SharedPart(U&& value) : box_(new Box(T(std::forward<U>(value)))) {}
  SharedPart(std::optional<T> value) {
    if (value) box_.reset(new Box(std::move(*value)));
  }

  SharedPart& operator=(std::nullopt_t) {
    box_.reset();
    return *this;
  }

  bool has_value() const { return box_.constData() != nullptr; }
  explicit operator bool() const { return has_value(); }
  // A copy as a plain optional, for callers that take one.
  operator std::optional<T>() const { return optional(); }

  const T& operator*() const { return box_->value; }
  const T* operator->() const { return &box_->value; }
  T& operator*() { return *mutableValue(); }
  T* operator->() { return mutableValue(); }
  const T& value() const {
    if (!box_) throw std::bad_optional_access();
    return box_->value;
  }
  template <class U>
  T value_or(U&& fallback) const {
    return box_ ? box_->value : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    box_.reset(new Box(T(std::forward<Args>(args)...)));
    return box_->value;
  }
  void reset() { box_.reset(); }

  // The value as a plain optional (a copy).
  std::optional<T> optional() const { return box_ ? std::optional<T>(box_->value) : std::nullopt; }
  // Whether both hold the very same value object (not only equal values).
  bool sharesWith(const SharedPart& other) const { return box_ == other.box_; }

  friend bool operator==(const SharedPart& a, const SharedPart& b) {
    if (a.box_ == b.box_) return true;
    return a.box_ && b.box_ && a.box_->value == b.box_->value;
  }
  friend bool operator==(const SharedPart& a, std::nullopt_t) { return !a.box_; }
  friend bool operator==(const SharedPart& a, const T& b) { return a.box_ && a.box_->value == b; }
  friend bool operator==(const SharedPart& a, const std::optional<T>& b) { return b ? a == *b : !a.box_; }

 private:
  struct Box : QSharedData {
    explicit Box(T v) : value(std::move(v)) {}
    T value;
  };

  // The value, first copied when another record still shares it.
  T* mutableValue() {
    if (!box_) return nullptr;
    box_.detach();
    return &box_->value;
  }

  QExplicitlySharedDataPointer<Box> box_;
};

}  // namespace mivo
