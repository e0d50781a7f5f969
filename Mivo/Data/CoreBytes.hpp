// Bytes between Qt's form and the core library's (MivoCore::Bytes). Copies; any thread.
#pragma once

#include <QByteArray>

#include "MivoCore/Runtime.hpp"

namespace mivo {

inline MivoCore::Bytes coreBytes(const QByteArray& bytes) {
  return MivoCore::Bytes(bytes.begin(), bytes.end());
}

inline QByteArray qtBytes(const MivoCore::Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace mivo
