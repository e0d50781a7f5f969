// The binding's side of the core boundary: core-owned byte buffers, the big-endian value
// codec, the binding's own error, and the call sequence that turns a call status into a
// result, a thrown domain error or an FfiInternalError.
//
// Stateless apart from the once-only interface check (Contract.hpp); any thread may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "mivo_ffi/mivo_ffi.h"

namespace MivoCore {

using Bytes = std::vector<std::uint8_t>;
using TextMap = std::map<std::string, std::string>;
using FfiByteBuffer = ::FfiBuffer;
using FfiBorrowedBytes = ::FfiForeignBytes;

// The binding's own failures; described by fixed sentences, compared by nothing.
class FfiInternalError : public std::exception {
 public:
  enum class Case {
    corePanic,
    bufferOverflow,
    incompleteData,
    unexpectedOptionalTag,
    unexpectedEnumCase,
    unexpectedNullPointer,
    unexpectedCallStatusCode,
    unexpectedCallError,
    unexpectedStaleHandle,
  };
  explicit FfiInternalError(Case c, std::string message = {});
  static FfiInternalError corePanic(std::string message) {
    return FfiInternalError(Case::corePanic, std::move(message));
  }

  Case errorCase() const { return case_; }
  // The panic message of corePanic; empty for the other cases.
  const std::string& message() const { return message_; }
  // The case name alone ("unexpectedStaleHandle"), as a callback reports it to the core.
  std::string_view caseName() const;
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  Case case_;
  std::string message_;
  std::string description_;
};

// Makes sure the one-time interface check has run and passed (Contract.hpp); the first step
// of every call into the core. A failed check stops the process.
void ensureCoreInitialized();

// Stops the process: writes "Fatal error: <message>" to standard error and aborts.
[[noreturn]] void fatalError(std::string_view message);

// Buffers -------------------------------------------------------------------------------

// A core buffer holding a copy of the bytes; at most 2^31 - 1 of them (std::length_error).
FfiByteBuffer bufferFromBytes(const std::uint8_t* data, std::size_t length);
// Gives a buffer back to the core. A buffer without data holds nothing and needs no call.
void releaseBuffer(FfiByteBuffer buffer);

// A buffer that is released when it goes out of scope unless handed on with take().
class OwnedBuffer {
 public:
  explicit OwnedBuffer(FfiByteBuffer buffer) noexcept : buffer_(buffer) {}
  ~OwnedBuffer() {
    if (owned_) releaseBuffer(buffer_);
  }
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  FfiByteBuffer take() noexcept {
    owned_ = false;
    return buffer_;
  }
  const FfiByteBuffer& get() const noexcept { return buffer_; }

 private:
  FfiByteBuffer buffer_;
  bool owned_ = true;
};

// The read cursor over one buffer's bytes, viewed in place.
class FfiBufferReader {
 public:
  FfiBufferReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}
  std::uint8_t readU8() { return static_cast<std::uint8_t>(readBigEndian(1)); }
  std::uint16_t readU16() { return static_cast<std::uint16_t>(readBigEndian(2)); }
  std::uint32_t readU32() { return static_cast<std::uint32_t>(readBigEndian(4)); }
  std::int32_t readI32() { return static_cast<std::int32_t>(readU32()); }
  std::uint64_t readU64() { return readBigEndian(8); }
  std::int64_t readI64() { return static_cast<std::int64_t>(readU64()); }
  double readF64();
  // A signed 32-bit count; a negative one cannot be satisfied and reads as an overflow.
  std::size_t readCount();
  // The next n bytes, copied out.
  Bytes readBytes(std::size_t n);
  std::string readString(std::size_t n);
  bool hasRemaining() const { return offset_ < length_; }
  std::size_t remaining() const { return length_ - offset_; }
  std::int64_t offset() const { return static_cast<std::int64_t>(offset_); }

 private:
  void need(std::size_t n) const;
  std::uint64_t readBigEndian(int width);
  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t offset_ = 0;
};

// A growable byte array that is only appended to.
class FfiBufferWriter {
 public:
  void writeU8(std::uint8_t v) { bytes_.push_back(v); }
  void writeU16(std::uint16_t v) { writeBigEndian(v, 2); }
  void writeU32(std::uint32_t v) { writeBigEndian(v, 4); }
  void writeI32(std::int32_t v) { writeBigEndian(static_cast<std::uint32_t>(v), 4); }
  void writeU64(std::uint64_t v) { writeBigEndian(v, 8); }
  void writeI64(std::int64_t v) { writeBigEndian(static_cast<std::uint64_t>(v), 8); }
  void writeF64(double v);
  // A signed 32-bit count; std::length_error past 2^31 - 1.
  void writeCount(std::size_t n);
  void writeRaw(const std::uint8_t* data, std::size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
  const Bytes& bytes() const { return bytes_; }

 private:
  void writeBigEndian(std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Bytes bytes_;
};

// Hashing that agrees with the records' equality (floats by value, -0.0 as 0.0).
class Hasher {
 public:
  void combine(std::uint64_t v);
  void combine(std::string_view v);
  void combine(const Bytes& v);
  void combine(double v);
  std::size_t finish() const { return static_cast<std::size_t>(state_); }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ull;
};

// Converters ------------------------------------------------------------------------------

// read/write of one type inside a buffer; records, enums and errors specialise it.
template <class T>
struct FfiConverter;

template <>
struct FfiConverter<bool> {
  static bool read(FfiBufferReader& r) { return r.readU8() != 0; }
  static void write(bool v, FfiBufferWriter& w) { w.writeU8(v ? 1 : 0); }
};
template <>
struct FfiConverter<std::uint16_t> {
  static std::uint16_t read(FfiBufferReader& r) { return r.readU16(); }
  static void write(std::uint16_t v, FfiBufferWriter& w) { w.writeU16(v); }
};
template <>
struct FfiConverter<std::uint32_t> {
  static std::uint32_t read(FfiBufferReader& r) { return r.readU32(); }
  static void write(std::uint32_t v, FfiBufferWriter& w) { w.writeU32(v); }
};
template <>
struct FfiConverter<std::uint64_t> {
  static std::uint64_t read(FfiBufferReader& r) { return r.readU64(); }
  static void write(std::uint64_t v, FfiBufferWriter& w) { w.writeU64(v); }
};
template <>
struct FfiConverter<std::int64_t> {
  static std::int64_t read(FfiBufferReader& r) { return r.readI64(); }
  static void write(std::int64_t v, FfiBufferWriter& w) { w.writeI64(v); }
};
template <>
struct FfiConverter<double> {
  static double read(FfiBufferReader& r) { return r.readF64(); }
  static void write(double v, FfiBufferWriter& w) { w.writeF64(v); }
};
template <>
struct FfiConverter<std::string> {
  static std::string read(FfiBufferReader& r) { return r.readString(r.readCount()); }
  static void write(std::string_view v, FfiBufferWriter& w);
};
template <>
struct FfiConverter<Bytes> {
  static Bytes read(FfiBufferReader& r) { return r.readBytes(r.readCount()); }
  static void write(const Bytes& v, FfiBufferWriter& w);
};
template <>
struct FfiConverter<TextMap> {
  static TextMap read(FfiBufferReader& r);
  static void write(const TextMap& v, FfiBufferWriter& w);
};

[[noreturn]] void throwUnexpectedOptionalTag();

template <class T>
struct FfiConverter<std::optional<T>> {
  static std::optional<T> read(FfiBufferReader& r) {
    switch (r.readU8()) {
      case 0:
        return std::nullopt;
      case 1:
        return FfiConverter<T>::read(r);
      default:
        throwUnexpectedOptionalTag();
    }
  }
  static void write(const std::optional<T>& v, FfiBufferWriter& w) {
    w.writeU8(v ? 1 : 0);
    if (v) FfiConverter<T>::write(*v, w);
  }
};
template <class T>
struct FfiConverter<std::vector<T>> {
  static std::vector<T> read(FfiBufferReader& r) {
    const std::size_t n = r.readCount();
    std::vector<T> out;
    // Every element takes at least one byte, so the announced count never reserves past the data.
    out.reserve(n < r.remaining() ? n : r.remaining());
    for (std::size_t i = 0; i < n; ++i) out.push_back(FfiConverter<T>::read(r));
    return out;
  }
  static void write(const std::vector<T>& v, FfiBufferWriter& w) {
    w.writeCount(v.size());
    for (const T& item : v) FfiConverter<T>::write(item, w);
  }
};

// A whole value from a buffer: nothing may be left over; the buffer is released either way.
template <class T>
T liftFromBuffer(FfiByteBuffer buffer) {
  OwnedBuffer owned(buffer);
  // A buffer without data holds no bytes, whatever its length says.
  FfiBufferReader reader(buffer.data, buffer.data == nullptr ? 0 : static_cast<std::size_t>(buffer.length));
  T value = FfiConverter<T>::read(reader);
  if (reader.hasRemaining()) throw FfiInternalError(FfiInternalError::Case::incompleteData);
  return value;
}
template <class T>
FfiByteBuffer lowerIntoBuffer(const T& value) {
  FfiBufferWriter writer;
  FfiConverter<T>::write(value, writer);
  return bufferFromBytes(writer.bytes().data(), writer.bytes().size());
}

// A top-level text: bare UTF-8 bytes, no count.
struct FfiConverterString {
  static std::string lift(FfiByteBuffer buffer);
  static FfiByteBuffer lower(std::string_view text);
  static std::string read(FfiBufferReader& r) { return FfiConverter<std::string>::read(r); }
  static void write(std::string_view v, FfiBufferWriter& w) { FfiConverter<std::string>::write(v, w); }
};

// Call protocol ----------------------------------------------------------------------------

// Lifts the error value of a family from a code-1 payload (releasing it) and throws it.
using ErrorLifter = void (*)(FfiByteBuffer);

// Reads a filled status: returns for code 0, otherwise throws the domain error (through
// `lifter`), corePanic, unexpectedCallError or unexpectedCallStatusCode; code 3 stops the process.
void checkCallStatus(FfiCallStatus& status, ErrorLifter lifter);

inline FfiCallStatus newCallStatus() { return FfiCallStatus{0, FfiByteBuffer{0, 0, nullptr}}; }

// One call of an entry with an error family: the interface check, a fresh status, the
// entry (given the status), the status check. Returns the entry's raw result.
template <class F>
auto coreCallWithError(ErrorLifter lifter, F&& entry) {
  ensureCoreInitialized();
  FfiCallStatus status = newCallStatus();
  if constexpr (std::is_void_v<decltype(entry(&status))>) {
    entry(&status);
    checkCallStatus(status, lifter);
  } else {
    auto result = entry(&status);
    checkCallStatus(status, lifter);
    return result;
  }
}

// The same for an infallible entry: any failure it reports stops the process.
[[noreturn]] void fatalUnexpectedFailure(const std::exception& error);
template <class F>
auto coreCallInfallible(F&& entry) {
  try {
    return coreCallWithError(nullptr, std::forward<F>(entry));
  } catch (const std::exception& error) {
    fatalUnexpectedFailure(error);
  }
}

// Selects the constructor that wraps a core handle the caller owns.
struct UnsafeFromRawPointer {};

// Escapes a text for an error description: double quotes, backslashes and control characters.
std::string describeString(std::string_view text);

}  // namespace MivoCore
