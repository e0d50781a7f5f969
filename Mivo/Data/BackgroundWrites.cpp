/*
 * Makes and recognises background keys by one shared prefix, so the two cannot drift apart:
 * "background-" followed by a fresh UUID.
 */
#include "Data/BackgroundWrites.hpp"

#include <QUuid>

namespace mivo {

namespace {

constexpr std::string_view kPrefix = "background-";

}  // namespace

QString backgroundWriteKey() {
  return QString::fromLatin1(kPrefix.data(), static_cast<qsizetype>(kPrefix.size())) +
         QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isBackgroundWrite(std::string_view idempotencyKey) { return idempotencyKey.starts_with(kPrefix); }

}  // namespace mivo
