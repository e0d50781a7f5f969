// SharedPart: an optional value for a part that most records lack. Absent it costs one shared
// pointer; present, the value lives once on the heap and copies of the record share it until
// one of them changes it (copy on write). Reads as std::optional does: has_value, bool, *, ->,
// value, value_or, reset, emplace, comparison with nullopt, a value or another part. Like a
// plain value, one object is used by one thread at a time; copies may go to other threads.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace mivo {

template <class T>
class SharedPart {
 public:
  using value_type = T;

  SharedPart() = default;
  // Implicit, as std::optional's are, so assignments from a value or an optional read the same.
  SharedPart(std::nullopt_t) {}
  SharedPart(T value) : value_(std::make_shared<T>(std::move(value))) {}
  SharedPart(std::optional<T> value) {
    if (value) value_ = std::make_shared<T>(std::move(*value));
  }

  SharedPart& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  T& operator*() { return *mutableValue(); }
  T* operator->() { return mutableValue(); }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  template <class U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_shared<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }

  // The value as a plain optional (a copy).
  std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const SharedPart& a, const SharedPart& b) {
    if (a.value_ == b.value_) return true;
    return a.value_ && b.value_ && *a.value_ == *b.value_;
  }
  friend bool operator==(const SharedPart& a, std::nullopt_t) { return !a.value_; }
  friend bool operator==(const SharedPart& a, const T& b) { return a.value_ && *a.value_ == b; }
  friend bool operator==(const SharedPart& a, const std::optional<T>& b) { return b ? a == *b : !a.value_; }

 private:
  // The value, first copied when another record still shares it.
  T* mutableValue() {
    if (value_ && value_.use_count() > 1) value_ = std::make_shared<T>(*value_);
    return value_.get();
  }

  std::shared_ptr<T> value_;
};

}  // namespace mivo
