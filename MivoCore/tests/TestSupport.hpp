// Small helpers shared by the binding's tests: core buffers from literal bytes and back.
#pragma once

#include <string>
#include <string_view>

#include "MivoCore/Converters.hpp"
#include "mivo_base/hex.hpp"

namespace MivoCore::testing {

inline FfiByteBuffer coreBuffer(std::string_view bytes) {
  return bufferFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The bytes of a value's encoding inside a buffer.
template <class T>
std::string encoded(const T& value) {
  FfiBufferWriter writer;
  FfiConverter<T>::write(value, writer);
  return std::string(writer.bytes().begin(), writer.bytes().end());
}

// Lifts a value from literal bytes, as if the core had sent them.
template <class T>
T liftBytes(std::string_view bytes) {
  return liftFromBuffer<T>(coreBuffer(bytes));
}

// Upper-case hex bytes separated by spaces, for readable failures.
inline std::string hex(std::string_view bytes) {
  return mivo_base::hex::encode(bytes, mivo_base::hex::Case::upper, " ");
}

}  // namespace MivoCore::testing
