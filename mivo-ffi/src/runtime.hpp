// The machinery under every exported entry: owned byte buffers, the value codec, the
// fault trap that turns any failure into a call status, and the reference cells behind
// object handles.
//
// Everything here is stateless apart from the values it is given; any thread may use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_ffi/mivo_ffi.h"

namespace mivo_ffi {

using Bytes = std::vector<std::uint8_t>;
using TextMap = std::map<std::string, std::string>;

namespace rt {

// Buffers -------------------------------------------------------------------------------

// A buffer owning a copy of `bytes` (the empty buffer for none).
FfiBuffer make_buffer(const std::uint8_t* data, std::size_t length);
inline FfiBuffer make_buffer(std::string_view text) {
  return make_buffer(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
// Releases a buffer made by make_buffer; throws std::logic_error naming a broken invariant.
void free_buffer(FfiBuffer buffer);
inline FfiBuffer zero_buffer() { return FfiBuffer{0, 0, nullptr}; }

// Takes over a buffer and releases it when it goes out of scope.
class OwnedBuffer {
 public:
  explicit OwnedBuffer(FfiBuffer buffer) noexcept : buffer_(buffer) {}
  ~OwnedBuffer();
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  std::string_view view() const {
    return {reinterpret_cast<const char*>(buffer_.data), static_cast<std::size_t>(buffer_.length)};
  }

 private:
  FfiBuffer buffer_;
};

// Codec ---------------------------------------------------------------------------------

// A decoding failure; what() is the message the call status carries.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An argument that could not be decoded: "Failed to convert arg '<name>': <reason>".
class ArgError : public std::runtime_error {
 public:
  ArgError(std::string_view name, std::string_view reason);
};

// Checks UTF-8 the way the boundary reports it; throws DecodeError.
void validate_utf8(std::string_view bytes);

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) { be(v, 2); }
  void u32(std::uint32_t v) { be(v, 4); }
  void i32(std::int32_t v) { be(static_cast<std::uint32_t>(v), 4); }
  void u64(std::uint64_t v) { be(v, 8); }
  void i64(std::int64_t v) { be(static_cast<std::uint64_t>(v), 8); }
  void f64(double v);
  void length(std::size_t n);  // throws std::length_error past 2^31 - 1
  void raw(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void raw(const Bytes& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  const Bytes& bytes() const { return out_; }
  FfiBuffer finish() const { return make_buffer(out_.data(), out_.size()); }

 private:
  void be(std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Bytes out_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : data_(bytes) {}
  std::size_t remaining() const { return data_.size() - pos_; }
  void need(std::size_t n) const;
  std::uint8_t u8();
  std::uint16_t u16() { return static_cast<std::uint16_t>(be(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(be(4)); }
  std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(be(4))); }
  std::uint64_t u64() { return be(8); }
  std::int64_t i64() { return static_cast<std::int64_t>(be(8)); }
  double f64();
  bool boolean();
  bool tag();            // optional tag: false absent, true present
  std::size_t length();  // a non-negative 32-bit count
  std::string_view take(std::size_t n);
  void finish() const;  // no bytes may remain

 private:
  std::uint64_t be(int width);
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Primitive encoders and decoders; records, enums and errors add their own overloads.
inline void write(Writer& w, bool v) { w.u8(v ? 1 : 0); }
inline void write(Writer& w, std::uint16_t v) { w.u16(v); }
inline void write(Writer& w, std::uint32_t v) { w.u32(v); }
inline void write(Writer& w, std::uint64_t v) { w.u64(v); }
inline void write(Writer& w, std::int64_t v) { w.i64(v); }
inline void write(Writer& w, double v) { w.f64(v); }
void write(Writer& w, const std::string& v);
void write(Writer& w, const Bytes& v);
void write(Writer& w, const TextMap& v);

inline void read(Reader& r, bool& v) { v = r.boolean(); }
inline void read(Reader& r, std::uint16_t& v) { v = r.u16(); }
inline void read(Reader& r, std::uint32_t& v) { v = r.u32(); }
inline void read(Reader& r, std::uint64_t& v) { v = r.u64(); }
inline void read(Reader& r, std::int64_t& v) { v = r.i64(); }
inline void read(Reader& r, double& v) { v = r.f64(); }
void read(Reader& r, std::string& v);
void read(Reader& r, Bytes& v);
void read(Reader& r, TextMap& v);

template <class T>
void write(Writer& w, const std::optional<T>& v) {
  w.u8(v ? 1 : 0);
  if (v) write(w, *v);
}
template <class T>
void write(Writer& w, const std::vector<T>& v) {
  w.length(v.size());
  for (const T& item : v) write(w, item);
}
template <class T>
void read(Reader& r, std::optional<T>& v) {
  if (r.tag()) {
    T inner{};
    read(r, inner);
    v = std::move(inner);
  } else {
    v.reset();
  }
}
template <class T>
void read(Reader& r, std::vector<T>& v) {
  const std::size_t n = r.length();
  v.clear();
  // Each element needs at least one byte, so never reserve past what the bytes can hold.
  v.reserve(std::min(n, r.remaining()));
  for (std::size_t i = 0; i < n; ++i) {
    T item{};
    read(r, item);
    v.push_back(std::move(item));
  }
}

// One whole value from `bytes`, with nothing left over.
template <class T>
T decode(std::string_view bytes) {
  Reader r(bytes);
  T value{};
  read(r, value);
  r.finish();
  return value;
}
template <class T>
Bytes encode(const T& value) {
  Writer w;
  write(w, value);
  return w.bytes();
}

// Top-level arguments and results ----------------------------------------------------------

// A text argument: the buffer's bytes, which must be UTF-8.
std::string lift_text(const OwnedBuffer& buffer, std::string_view name);
bool lift_bool(std::int8_t value, std::string_view name);
template <class T>
T lift(const OwnedBuffer& buffer, std::string_view name) {
  try {
    return decode<T>(buffer.view());
  } catch (const DecodeError& e) {
    throw ArgError(name, e.what());
  }
}

inline FfiBuffer lower_text(std::string_view text) { return make_buffer(text); }
template <class T>
FfiBuffer lower(const T& value) {
  Writer w;
  write(w, value);
  return w.finish();
}

// The call trap ----------------------------------------------------------------------------

// Writes code 2 with `message` into the status.
void set_failure(FfiCallStatus* status, std::string_view message) noexcept;
// Writes code 1 with the encoded error value.
template <class E>
void set_error(FfiCallStatus* status, const E& error) {
  Writer w;
  write(w, error);
  status->error_buf = w.finish();
  status->code = 1;
}

// Runs `body` and turns every escaping fault into code 2; returns the zero result then.
template <class R, class F>
R guard(FfiCallStatus* status, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    set_failure(status, e.what());
  } catch (...) {
    set_failure(status, "Unknown panic!");
  }
  return R{};
}
template <class F>
void guard_void(FfiCallStatus* status, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    set_failure(status, e.what());
  } catch (...) {
    set_failure(status, "Unknown panic!");
  }
}

// Handles ----------------------------------------------------------------------------------

// The allocation behind a core-object handle: the object and its strong count.
template <class T>
struct ObjectCell {
  explicit ObjectCell(std::shared_ptr<T> v) : value(std::move(v)) {}
  std::atomic<std::int64_t> strong{1};
  std::shared_ptr<T> value;
};

[[noreturn]] void abort_on_overflow() noexcept;
[[noreturn]] void null_handle();

template <class T>
void* new_object_handle(std::shared_ptr<T> value) {
  return new ObjectCell<T>(std::move(value));
}
template <class T>
ObjectCell<T>* object_cell(void* handle) {
  if (handle == nullptr) null_handle();
  return static_cast<ObjectCell<T>*>(handle);
}
template <class T>
void* clone_object(void* handle) {
  auto* cell = object_cell<T>(handle);
  if (cell->strong.fetch_add(1, std::memory_order_relaxed) == INT64_MAX) abort_on_overflow();
  return handle;
}
template <class T>
void release_object(void* handle) {
  auto* cell = object_cell<T>(handle);
  if (cell->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) delete cell;
}
// The reference a method call takes over, given up when the call ends.
template <class T>
class TakenObject {
 public:
  explicit TakenObject(void* handle) : cell_(object_cell<T>(handle)), handle_(handle) {}
  ~TakenObject() { release_object<T>(handle_); }
  TakenObject(const TakenObject&) = delete;
  TakenObject& operator=(const TakenObject&) = delete;
  T& operator*() const { return *cell_->value; }
  T* operator->() const { return cell_->value.get(); }

 private:
  ObjectCell<T>* cell_;
  void* handle_;
};

// A handle to a core-held callback object: a cell with one shared reference.
template <class T>
void* new_callback_handle(std::shared_ptr<T> value) {
  return new std::shared_ptr<T>(std::move(value));
}
template <class T>
std::shared_ptr<T> take_callback_handle(void* handle) {
  if (handle == nullptr) null_handle();
  std::unique_ptr<std::shared_ptr<T>> cell(static_cast<std::shared_ptr<T>*>(handle));
  return std::move(*cell);
}
template <class T>
void* clone_callback_handle(void* handle) {
  if (handle == nullptr) null_handle();
  return new std::shared_ptr<T>(*static_cast<std::shared_ptr<T>*>(handle));
}

// Host tables ------------------------------------------------------------------------------

// The installed table of an interface; an internal fault when none is installed yet.
[[noreturn]] void table_not_set(std::string_view interface_name);
template <class Table>
const Table& installed(const std::atomic<const Table*>& slot, std::string_view interface_name) {
  const Table* table = slot.load(std::memory_order_acquire);
  if (table == nullptr) table_not_set(interface_name);
  return *table;
}

}  // namespace rt
}  // namespace mivo_ffi
