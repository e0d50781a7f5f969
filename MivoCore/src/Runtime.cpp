/*
 * Moves values over the core boundary and turns the core's call statuses into C++ exceptions.
 * Outgoing values are appended to a writer and copied into a core buffer; incoming bytes are read
 * through a bounds-checked cursor. checkCallStatus decides how a call ended and who releases its
 * error payload. Allocating and freeing buffers follows the same status protocol, but a failure
 * there stops the process instead of reaching the caller.
 */
#include "MivoCore/Runtime.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "mivo_base/debug_text.hpp"

namespace MivoCore {
namespace {

const char* fixedDescription(FfiInternalError::Case c) {
  using C = FfiInternalError::Case;
  switch (c) {
    // The constructor uses the panic message for this case and does not ask for a fixed sentence.
    case C::corePanic:
      return "";
    case C::bufferOverflow:
      return "Reading the requested value would read past the end of the buffer";
    case C::incompleteData:
      return "The buffer still has data after lifting its containing value";
    case C::unexpectedOptionalTag:
      return "Unexpected optional tag; should be 0 or 1";
    case C::unexpectedEnumCase:
      return "Raw enum value doesn't match any cases";
    case C::unexpectedNullPointer:
      return "Raw pointer value was null";
    case C::unexpectedCallStatusCode:
      return "Unexpected call status code from the core";
    case C::unexpectedCallError:
      return "CALL_ERROR but no errorClass specified";
    case C::unexpectedStaleHandle:
      return "The object in the handle map has been dropped already";
  }
  return "";
}

// The message of a core panic whose payload has no text.
constexpr std::string_view kDefaultPanicMessage = "Core panic";

}  // namespace

// The description is built from message_, not from the parameter, which has been moved from by
// then. This relies on message_ being declared before description_.
FfiInternalError::FfiInternalError(Case c, std::string message)
    : case_(c),
      message_(std::move(message)),
      description_(c == Case::corePanic ? message_ : fixedDescription(c)) {}

std::string_view FfiInternalError::caseName() const {
  switch (case_) {
    case Case::corePanic:
      return "corePanic";
    case Case::bufferOverflow:
      return "bufferOverflow";
    case Case::incompleteData:
      return "incompleteData";
    case Case::unexpectedOptionalTag:
      return "unexpectedOptionalTag";
    case Case::unexpectedEnumCase:
      return "unexpectedEnumCase";
    case Case::unexpectedNullPointer:
      return "unexpectedNullPointer";
    case Case::unexpectedCallStatusCode:
      return "unexpectedCallStatusCode";
    case Case::unexpectedCallError:
      return "unexpectedCallError";
    case Case::unexpectedStaleHandle:
      return "unexpectedStaleHandle";
  }
  return "";
}

void fatalError(std::string_view message) {
  // A string_view need not end in a NUL, so the length is passed along with the pointer.
  std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  // abort need not flush streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void fatalUnexpectedFailure(const std::exception& error) {
  fatalError(std::string("unexpected failure of an infallible core call: ") + error.what());
}

FfiByteBuffer bufferFromBytes(const std::uint8_t* data, std::size_t length) {
  ensureCoreInitialized();
  // The length crosses as a signed 32-bit number: 2147483647 bytes pass, 2147483648 would turn
  // negative in the cast below and is refused here. This is the one failure a caller can catch; a
  // status reported by the core is fatal.
  if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("value too large to cross the core boundary: " + std::to_string(length) +
                            " bytes");
  }
  FfiCallStatus status = newCallStatus();
  FfiByteBuffer buffer = ffi_buffer_from_bytes(
      FfiBorrowedBytes{static_cast<std::int32_t>(length), length == 0 ? nullptr : data}, &status);
  if (status.code != 0) {
    try {
      checkCallStatus(status, nullptr);
    } catch (const std::exception& error) {
      fatalUnexpectedFailure(error);
    }
  }
  return buffer;
}

// OwnedBuffer calls this from its destructor, where an exception must not escape. A failed release
// therefore ends in fatalUnexpectedFailure.
void releaseBuffer(FfiByteBuffer buffer) {
  if (buffer.data == nullptr) return;
  ensureCoreInitialized();
  FfiCallStatus status = newCallStatus();
  ffi_buffer_free(buffer, &status);
  if (status.code != 0) {
    try {
      checkCallStatus(status, nullptr);
    } catch (const std::exception& error) {
      fatalUnexpectedFailure(error);
    }
  }
}

void FfiBufferReader::need(std::size_t n) const {
  // offset_ never passes length_, so remaining() cannot wrap. Comparing against it also avoids the
  // overflow that offset_ + n could have with a huge n.
  if (remaining() < n) throw FfiInternalError(FfiInternalError::Case::bufferOverflow);
}

std::uint64_t FfiBufferReader::readBigEndian(int width) {
  need(static_cast<std::size_t>(width));
  std::uint64_t v = 0;
  // The first byte ends up highest: 01 02 gives 0x01, then (0x01 << 8) | 0x02 = 258.
  for (int i = 0; i < width; ++i) v = (v << 8) | data_[offset_++];
  return v;
}

double FfiBufferReader::readF64() { return std::bit_cast<double>(readU64()); }

std::size_t FfiBufferReader::readCount() {
  // The bytes FF FF FF FF read as -1 and are rejected before the cast could make them a huge size.
  const std::int32_t n = readI32();
  if (n < 0) throw FfiInternalError(FfiInternalError::Case::bufferOverflow);
  return static_cast<std::size_t>(n);
}

Bytes FfiBufferReader::readBytes(std::size_t n) {
  // The check comes before the pointers are formed, so a failed read leaves the cursor where it
  // was.
  need(n);
  Bytes out(data_ + offset_, data_ + offset_ + n);
  offset_ += n;
  return out;
}

std::string FfiBufferReader::readString(std::size_t n) {
  need(n);
  std::string out(reinterpret_cast<const char*>(data_) + offset_, n);
  offset_ += n;
  return out;
}

// The bit pattern travels unchanged, so -0.0 and NaN payloads survive the round trip.
void FfiBufferWriter::writeF64(double v) { writeU64(std::bit_cast<std::uint64_t>(v)); }

void FfiBufferWriter::writeCount(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("value too large to cross the core boundary: " + std::to_string(n) +
                            " bytes or elements");
  }
  writeI32(static_cast<std::int32_t>(n));
}

void Hasher::combine(std::uint64_t v) {
  // The eight bytes are mixed in from the lowest up by shifting, so the result does not depend on
  // the machine's byte order.
  for (int i = 0; i < 8; ++i) {
    state_ ^= (v >> (8 * i)) & 0xFF;
    state_ *= 0x100000001b3ull;
  }
}

void Hasher::combine(std::string_view v) {
  // The length goes in first so that neighbouring fields stay apart: "ab" then "c" feeds different
  // input than "a" then "bc".
  combine(static_cast<std::uint64_t>(v.size()));
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the upper
  // bits of the state.
  for (unsigned char c : v) {
    state_ ^= c;
    state_ *= 0x100000001b3ull;
  }
}

void Hasher::combine(const Bytes& v) {
  combine(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}

void Hasher::combine(double v) { combine(std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v)); }

void FfiConverter<std::string>::write(std::string_view v, FfiBufferWriter& w) {
  // The count precedes the raw bytes: "hi" is written as 00 00 00 02 68 69.
  w.writeCount(v.size());
  w.writeRaw(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
}

void FfiConverter<Bytes>::write(const Bytes& v, FfiBufferWriter& w) {
  w.writeCount(v.size());
  w.writeRaw(v.data(), v.size());
}

TextMap FfiConverter<TextMap>::read(FfiBufferReader& r) {
  const std::size_t n = r.readCount();
  TextMap out;
  // Nothing is reserved from the announced count; one that is too large ends in bufferOverflow at
  // the first missing entry.
  for (std::size_t i = 0; i < n; ++i) {
    std::string key = FfiConverter<std::string>::read(r);
    std::string value = FfiConverter<std::string>::read(r);
    out.insert_or_assign(std::move(key), std::move(value));  // a repeated key keeps the later value
  }
  return out;
}

void FfiConverter<TextMap>::write(const TextMap& v, FfiBufferWriter& w) {
  w.writeCount(v.size());
  // std::map iterates in key order, so equal maps produce the same bytes.
  for (const auto& [key, value] : v) {
    FfiConverter<std::string>::write(key, w);
    FfiConverter<std::string>::write(value, w);
  }
}

void throwUnexpectedOptionalTag() { throw FfiInternalError(FfiInternalError::Case::unexpectedOptionalTag); }

std::string FfiConverterString::lift(FfiByteBuffer buffer) {
  // The buffer is released after the returned string has copied its bytes, and also if that copy
  // throws.
  OwnedBuffer owned(buffer);
  if (buffer.data == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(buffer.data), static_cast<std::size_t>(buffer.length));
}

FfiByteBuffer FfiConverterString::lower(std::string_view text) {
  return bufferFromBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void checkCallStatus(FfiCallStatus& status, ErrorLifter lifter) {
  // The cast folds negative codes into the unsigned range: -1 becomes 255 and lands in the default
  // branch.
  const auto code = static_cast<std::uint8_t>(status.code);
  switch (code) {
    case 0:
      return;
    case 1:
      if (lifter == nullptr) {
        // Without a lifter nobody else takes the payload, so it is given back here before
        // throwing.
        releaseBuffer(status.error_buf);
        throw FfiInternalError(FfiInternalError::Case::unexpectedCallError);
      }
      // Ownership of the payload passes to the lifter, so it must not be released again after this
      // call.
      lifter(status.error_buf);
      // A lifter always throws; reaching here means it did not.
      throw FfiInternalError(FfiInternalError::Case::unexpectedCallError);
    case 2: {
      const FfiByteBuffer payload = status.error_buf;
      if (payload.length == 0) {
        // A payload of length zero may still have an allocation behind it, which releaseBuffer
        // frees when data is set.
        releaseBuffer(payload);
        throw FfiInternalError::corePanic(std::string(kDefaultPanicMessage));
      }
      if (payload.data == nullptr) throw FfiInternalError::corePanic({});  // nothing to give back
      // The text is copied out first because releasing the payload invalidates its bytes.
      std::string message(reinterpret_cast<const char*>(payload.data),
                          static_cast<std::size_t>(payload.length));
      releaseBuffer(payload);
      throw FfiInternalError::corePanic(std::move(message));
    }
    case 3:
      fatalError("Cancellation not supported yet");
    default:
      throw FfiInternalError(FfiInternalError::Case::unexpectedCallStatusCode);
  }
}

std::string describeString(std::string_view text) { return mivo_base::text::debug_quoted(text); }

}  // namespace MivoCore
