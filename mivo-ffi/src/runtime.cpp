#include "runtime.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mivo_ffi::rt {
namespace {

// Never read, written or released: the data pointer of empty buffers.
std::uint8_t empty_placeholder;

std::string not_enough(std::size_t remaining, std::size_t needed) {
  return "not enough bytes remaining in buffer (" + std::to_string(remaining) + " < " +
         std::to_string(needed) + ")";
}

}  // namespace

FfiBuffer make_buffer(const std::uint8_t* data, std::size_t length) {
  if (length == 0) return FfiBuffer{0, 0, &empty_placeholder};
  auto* memory = static_cast<std::uint8_t*>(std::malloc(length));
  if (memory == nullptr) throw std::bad_alloc();
  std::memcpy(memory, data, length);
  return FfiBuffer{length, length, memory};
}

void free_buffer(FfiBuffer buffer) {
  if (buffer.data == nullptr) {
    if (buffer.capacity != 0) throw std::logic_error("buffer has null data but a non-zero capacity");
    if (buffer.length != 0) throw std::logic_error("buffer has null data but a non-zero length");
    return;
  }
  if (buffer.length > buffer.capacity) throw std::logic_error("buffer length is greater than its capacity");
  if (buffer.capacity == 0) return;  // an empty buffer's placeholder
  std::free(buffer.data);
}

OwnedBuffer::~OwnedBuffer() {
  try {
    free_buffer(buffer_);
  } catch (const std::logic_error&) {
    // A buffer that breaks the invariants was never ours to release.
  }
}

ArgError::ArgError(std::string_view name, std::string_view reason)
    : std::runtime_error("Failed to convert arg '" + std::string(name) + "': " + std::string(reason)) {}

void validate_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto invalid = [&](std::size_t len) {
    throw DecodeError("invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " +
                      std::to_string(i));
  };
  auto incomplete = [&] {
    throw DecodeError("incomplete utf-8 byte sequence from index " + std::to_string(i));
  };
  auto cont = [&](std::size_t k) { return (s[k] & 0xC0) == 0x80; };
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    if (b >= 0xC2 && b <= 0xDF)
      width = 2;
    else if (b >= 0xE0 && b <= 0xEF)
      width = 3;
    else if (b >= 0xF0 && b <= 0xF4)
      width = 4;
    else
      invalid(1);
    // Second byte: its allowed range depends on the first, as in the standard's table.
    if (i + 1 >= n) incomplete();
    const std::uint8_t c = s[i + 1];
    bool ok = cont(i + 1);
    if (b == 0xE0)
      ok = c >= 0xA0 && c <= 0xBF;
    else if (b == 0xED)
      ok = c >= 0x80 && c <= 0x9F;
    else if (b == 0xF0)
      ok = c >= 0x90 && c <= 0xBF;
    else if (b == 0xF4)
      ok = c >= 0x80 && c <= 0x8F;
    if (!ok) invalid(1);
    for (std::size_t k = 2; k < width; ++k) {
      if (i + k >= n) incomplete();
      if (!cont(i + k)) invalid(k);
    }
    i += width;
  }
}

void Writer::f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }

void Writer::length(std::size_t n) {
  if (n > static_cast<std::size_t>(INT32_MAX)) {
    throw std::length_error("value too large to encode: " + std::to_string(n) + " bytes or elements");
  }
  i32(static_cast<std::int32_t>(n));
}

void Reader::need(std::size_t n) const {
  if (remaining() < n) throw DecodeError(not_enough(remaining(), n));
}

std::uint64_t Reader::be(int width) {
  need(static_cast<std::size_t>(width));
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<std::uint8_t>(data_[pos_++]);
  return v;
}

std::uint8_t Reader::u8() { return static_cast<std::uint8_t>(be(1)); }

double Reader::f64() { return std::bit_cast<double>(be(8)); }

bool Reader::boolean() {
  const std::uint8_t b = u8();
  if (b > 1) throw DecodeError("unexpected byte for Boolean");
  return b == 1;
}

bool Reader::tag() {
  const std::uint8_t b = u8();
  if (b > 1) throw DecodeError("unexpected tag byte for Option");
  return b == 1;
}

std::size_t Reader::length() {
  const std::int32_t n = i32();
  if (n < 0) throw DecodeError("out of range integral type conversion attempted");
  return static_cast<std::size_t>(n);
}

std::string_view Reader::take(std::size_t n) {
  need(n);
  std::string_view out = data_.substr(pos_, n);
  pos_ += n;
  return out;
}

void Reader::finish() const {
  if (remaining() != 0) {
    throw DecodeError("junk data left in buffer after lifting (count: " + std::to_string(remaining()) + ")");
  }
}

void write(Writer& w, const std::string& v) {
  w.length(v.size());
  w.raw(v);
}

void write(Writer& w, const Bytes& v) {
  w.length(v.size());
  w.raw(v);
}

void write(Writer& w, const TextMap& v) {
  w.length(v.size());
  for (const auto& [key, value] : v) {
    write(w, key);
    write(w, value);
  }
}

void read(Reader& r, std::string& v) {
  const std::size_t n = r.length();
  std::string_view bytes = r.take(n);
  validate_utf8(bytes);
  v.assign(bytes);
}

void read(Reader& r, Bytes& v) {
  const std::size_t n = r.length();
  // The bytes there are, taken at once; a short array then reports its first missing byte.
  const std::string_view present = r.take(std::min(n, r.remaining()));
  v.assign(present.begin(), present.end());
  if (present.size() < n) r.need(1);
}

void read(Reader& r, TextMap& v) {
  const std::size_t n = r.length();
  v.clear();
  for (std::size_t i = 0; i < n; ++i) {
    std::string key;
    std::string value;
    read(r, key);
    read(r, value);
    v.insert_or_assign(std::move(key), std::move(value));
  }
}

std::string lift_text(const OwnedBuffer& buffer, std::string_view name) {
  try {
    validate_utf8(buffer.view());
  } catch (const DecodeError& e) {
    throw ArgError(name, e.what());
  }
  return std::string(buffer.view());
}

bool lift_bool(std::int8_t value, std::string_view name) {
  if (value != 0 && value != 1) throw ArgError(name, "unexpected byte for Boolean");
  return value == 1;
}

void set_failure(FfiCallStatus* status, std::string_view message) noexcept {
  try {
    status->error_buf = make_buffer(message);
  } catch (...) {
    status->error_buf = zero_buffer();
  }
  status->code = 2;
}

void abort_on_overflow() noexcept {
  std::fputs("mivo_ffi: reference count overflow\n", stderr);
  std::abort();
}

void null_handle() { throw std::logic_error("assertion failed: !ptr.is_null()"); }

void table_not_set(std::string_view interface_name) {
  throw std::logic_error("foreign callback table pointer not set for " + std::string(interface_name));
}

}  // namespace mivo_ffi::rt
