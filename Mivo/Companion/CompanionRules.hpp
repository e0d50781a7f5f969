// The companion's small rules, as pure functions: the account hash the phone proves its
// account with, unpadded URL-safe Base64, attachment chunk counts, metadata validity and safe
// file names, the application version sent to the cloud service, the relay's reconnect delays
// and the processed-request ledger that keeps a relayed generation from running twice. Any
// thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

#include "LocalAI/Companion/CompanionRecords.hpp"

namespace mivo {

inline constexpr qint64 kCompanionChunkBytes = 65'536;
inline constexpr qint64 kCompanionMaxAttachmentBytes = 26'214'400;  // 25 MiB, also per request
inline constexpr int kCompanionMaxAttachmentsPerRequest = 10;
inline constexpr int kCompanionMaxPendingRequests = 2;
inline constexpr qint64 kCompanionMaxPendingBytes = 52'428'800;
inline constexpr double kCompanionLedgerWindowSeconds = 86'400;
inline constexpr int kCompanionLedgerSize = 100;
inline constexpr const char* kCompanionLedgerKey = "localAI.remoteProcessedRequests.v1";

// The first 12 bytes of SHA-256 of the account id's UTF-8 bytes, as 24 lowercase hex digits.
QString companionAccountHash(const QString& accountID);
// SHA-256 as 64 lowercase hexadecimal digits.
QString companionSHA256Hex(const QByteArray& bytes);

QString base64URLUnpadded(const QByteArray& bytes);
// None when `text` is not unpadded URL-safe Base64.
std::optional<QByteArray> fromBase64URLUnpadded(const QString& text);

// The smallest whole number not below byteCount / 65,536.
qint64 companionChunkCount(qint64 byteCount);
bool isValidAttachmentMetadata(const MivoCompanionAttachmentMetadata& metadata);
// The last path component with every character but letters, numbers, ".", "-", "_" and space
// replaced by "_", at most 120 characters, trimmed; "attachment" when nothing usable is left.
QString safeAttachmentFileName(const QString& name);

// "x.y.z" from a version of two or three numeric pieces ("2.3" gives "2.3.0"); "1.0.16" else.
QString companionAppVersion(const std::optional<QString>& bundleVersion);

// The wait after a failed relay attempt, given the one before: 1 s first, then doubled up to 20 s.
inline constexpr int kRelayFirstDelayMs = 1'000;
inline constexpr int kRelayMaxDelayMs = 20'000;
int nextRelayDelayMs(int previousMs);

// Request id to the time it was first accepted, in seconds since 1970.
using CompanionLedger = std::map<QString, double>;
CompanionLedger readCompanionLedger(const std::optional<QString>& stored);
QString writeCompanionLedger(const CompanionLedger& ledger);
// True when `requestID` is new within the window: it is then recorded and the ledger cut to its
// newest 100 entries. False when it was already seen; the ledger is then only pruned of old entries.
bool markCompanionRequest(CompanionLedger& ledger, const QString& requestID, double nowSeconds);

}  // namespace mivo
