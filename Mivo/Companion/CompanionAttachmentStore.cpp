/*
 * Gathers each request's attachments in memory and moves them to disk in one step. Data passes
 * through two maps: requests_ holds what begin, appendChunk and complete build up, and
 * takeAttachments replaces that record with a folder path in temporaryDirectories_. The metadata
 * given to begin is the reference that later chunks, the digest and the final list are compared
 * with. The transfer methods check everything before they change a map, so a throw needs no
 * rollback. discard and removeAll clear both stages, so they can be called before or after the
 * files are written.
 */
#include "Companion/CompanionAttachmentStore.hpp"

#include <unistd.h>
#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>
#include <set>

#include "Companion/CompanionRules.hpp"

namespace mivo {
namespace {

using AttachmentError = MivoCompanionAttachmentStoreError;

// fileWriteFailed leaves the switch for the last return, which also gives a value outside the enum
// a text.
const char* describeAttachmentError(AttachmentError::Case c) {
  switch (c) {
    case AttachmentError::Case::invalidTransfer:
      return "The attachment transfer was invalid.";
    case AttachmentError::Case::limitExceeded:
      return "Attachments can total up to 25 MB across 10 files.";
    case AttachmentError::Case::incompleteTransfer:
      return "The attachment transfer was interrupted.";
    case AttachmentError::Case::integrityFailure:
      return "An attachment failed end-to-end integrity verification.";
    case AttachmentError::Case::fileWriteFailed:
      break;
  }
  return "The computer could not prepare the attachment for the selected CLI.";
}

// Being noreturn, it lets callers dereference an iterator or optional right after the check that
// guards it.
[[noreturn]] void fail(AttachmentError::Case c) { throw AttachmentError(c); }

// A folder needs the execute bit for its owner to reach the files in it; the files themselves do
// without it.
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

MivoCompanionAttachmentStoreError::MivoCompanionAttachmentStoreError(Case c)
    : ServiceError(describeAttachmentError(c)), case_(c) {}

QString MivoCompanionAttachmentStore::defaultTransferRoot() {
  return QDir(QDir::tempPath()).filePath(QStringLiteral("MivoCompanionTransfers"));
}

MivoCompanionAttachmentStore::MivoCompanionAttachmentStore(QString transferRoot)
    : root_(std::move(transferRoot)) {}

void MivoCompanionAttachmentStore::begin(const MivoCompanionAttachmentTransfer& transfer,
                                         const QString& requestID) {
  // A begin carries metadata and no data. The chunk count must agree with the declared size,
  // because complete later relies on both.
  if (!transfer.metadata || transfer.metadata->id != transfer.attachmentID ||
      !isValidAttachmentMetadata(*transfer.metadata) ||
      transfer.chunkCount != companionChunkCount(transfer.metadata->byteCount) || transfer.data)
    fail(AttachmentError::Case::invalidTransfer);
  const MivoCompanionAttachmentMetadata& metadata = *transfer.metadata;
  const auto request = requests_.find(requestID);
  qint64 requestBytes = 0;
  if (request != requests_.end()) {
    // An id already begun is refused as limitExceeded too, so a second begin can't reset an
    // attachment that is partly received.
    if (request->second.contains(metadata.id) ||
        request->second.size() >= static_cast<std::size_t>(kCompanionMaxAttachmentsPerRequest))
      fail(AttachmentError::Case::limitExceeded);
    for (const auto& [id, pending] : request->second) requestBytes += pending.metadata.byteCount;
  } else if (requests_.size() >= static_cast<std::size_t>(kCompanionMaxPendingRequests)) {
    // The cap on pending requests applies only to a request id not seen yet; a known request may
    // still add attachments.
    fail(AttachmentError::Case::limitExceeded);
  }
  qint64 allBytes = 0;
  for (const auto& [id, attachments] : requests_)
    for (const auto& [attachmentID, pending] : attachments) allBytes += pending.metadata.byteCount;
  // Declared sizes are counted, not received bytes, so memory is accounted for before the first
  // chunk arrives.
  if (requestBytes + metadata.byteCount > kCompanionMaxAttachmentBytes ||
      allBytes + metadata.byteCount > kCompanionMaxPendingBytes)
    fail(AttachmentError::Case::limitExceeded);
  PendingAttachment pending{metadata, transfer.chunkCount, 0, {}, false};
  // Reserving the whole size now spares the appends repeated reallocation; it comes after the
  // limit checks, which bound it.
  pending.data.reserve(metadata.byteCount);
  // The operator[] creates the request's entry on its first attachment. As the last step, it
  // leaves no empty request behind when a check fails.
  requests_[requestID][metadata.id] = std::move(pending);
}

void MivoCompanionAttachmentStore::appendChunk(const MivoCompanionAttachmentTransfer& transfer,
                                               const QString& requestID) {
  const auto request = requests_.find(requestID);
  if (request == requests_.end()) fail(AttachmentError::Case::invalidTransfer);
  const auto found = request->second.find(transfer.attachmentID);
  if (found == request->second.end() || !transfer.chunkIndex || !transfer.data || transfer.metadata)
    fail(AttachmentError::Case::invalidTransfer);
  PendingAttachment& pending = found->second;
  // Every chunk is full except the last, which holds the rest: for 150,000 bytes the first two
  // carry 65,536 each and the third must carry 150,000 - 131,072 = 18,928.
  const qint64 expected = std::min(kCompanionChunkBytes, pending.metadata.byteCount - pending.data.size());
  // Only the next index in order is accepted, so a repeated or skipped chunk is refused and the
  // data needs no reordering.
  if (transfer.chunkCount != pending.chunkCount || *transfer.chunkIndex != pending.nextChunkIndex ||
      pending.isComplete || transfer.data->size() != expected)
    fail(AttachmentError::Case::invalidTransfer);
  pending.data.append(*transfer.data);
  ++pending.nextChunkIndex;
}

void MivoCompanionAttachmentStore::complete(const MivoCompanionAttachmentTransfer& transfer,
                                            const QString& requestID) {
  const auto request = requests_.find(requestID);
  if (request == requests_.end()) fail(AttachmentError::Case::incompleteTransfer);
  const auto found = request->second.find(transfer.attachmentID);
  // A complete carries only the id and the chunk count; metadata, data or an index marks a
  // different kind of message.
  if (found == request->second.end() || transfer.metadata || transfer.data || transfer.chunkIndex)
    fail(AttachmentError::Case::incompleteTransfer);
  PendingAttachment& pending = found->second;
  if (transfer.chunkCount != pending.chunkCount || pending.chunkCount != pending.nextChunkIndex ||
      pending.data.size() != pending.metadata.byteCount)
    fail(AttachmentError::Case::incompleteTransfer);
  // The declared digest is lowered before comparing, so upper-case hex from the sender matches
  // too. After a mismatch the attachment stays pending but not complete, and takeAttachments won't
  // accept it.
  if (companionSHA256Hex(pending.data) != pending.metadata.sha256.toLower())
    fail(AttachmentError::Case::integrityFailure);
  pending.isComplete = true;
}

std::vector<MivoCompanionReceivedAttachment> MivoCompanionAttachmentStore::takeAttachments(
    const QString& requestID, const std::vector<MivoCompanionAttachmentMetadata>& attachments) {
  if (attachments.size() > static_cast<std::size_t>(kCompanionMaxAttachmentsPerRequest))
    fail(AttachmentError::Case::limitExceeded);
  std::set<QString> ids;
  qint64 total = 0;
  for (const auto& metadata : attachments) {
    // Duplicates must go before the size comparison below: a list of a, a against received a, b
    // has two entries on both sides and would otherwise pass.
    if (!isValidAttachmentMetadata(metadata) || !ids.insert(metadata.id).second)
      fail(AttachmentError::Case::limitExceeded);
    total += metadata.byteCount;
  }
  if (total > kCompanionMaxAttachmentBytes) fail(AttachmentError::Case::limitExceeded);
  // A question without attachments drops whatever was pending under its id and creates no folder.
  if (attachments.empty()) {
    requests_.erase(requestID);
    return {};
  }
  const auto request = requests_.find(requestID);
  // Equal counts, together with distinct ids that are each found below, mean the list and the
  // received set match exactly.
  if (request == requests_.end() || request->second.size() != attachments.size())
    fail(AttachmentError::Case::incompleteTransfer);
  for (const auto& metadata : attachments) {
    const auto found = request->second.find(metadata.id);
    if (found == request->second.end() || !found->second.isComplete || !(found->second.metadata == metadata))
      fail(AttachmentError::Case::incompleteTransfer);
  }

  // The folder name is a fresh UUID, so the request id never becomes part of a path.
  const QString folder = QDir(root_).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  std::vector<MivoCompanionReceivedAttachment> written;
  // Reports failure by returning false, so that the clean-up of a half-written folder sits in one
  // place after the call.
  const auto writeAll = [&] {
    // The shared temporary directory: the root must be this user's own folder, not a link.
    if (!QDir().mkpath(root_)) return false;
    const QFileInfo root(root_);
    // mkpath also succeeds on a folder that already exists, so ownership and permissions are
    // settled here, before anything is written inside.
    if (root.isSymLink() || root.ownerId() != ::getuid() || !QFile::setPermissions(root_, kOwnerOnlyFolder))
      return false;
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, kOwnerOnlyFolder)) return false;
    int number = 1;
    for (const auto& metadata : attachments) {
      // The running number keeps equal names apart: two files called photo.jpg become 1-photo.jpg
      // and 2-photo.jpg.
      const QString path = QDir(folder).filePath(QString::number(number++) + QLatin1Char('-') +
                                                 safeAttachmentFileName(metadata.filename));
      // QSaveFile writes to a temporary file and renames it on commit, so an early return leaves
      // no partial file under the final name.
      QSaveFile file(path);
      if (!file.open(QIODevice::WriteOnly)) return false;
      file.setPermissions(kOwnerOnlyFile);
      const QByteArray& data = request->second.at(metadata.id).data;
      if (file.write(data) != data.size() || !file.commit()) return false;
      if (!QFile::setPermissions(path, kOwnerOnlyFile)) return false;
      written.push_back({metadata, QUrl::fromLocalFile(path)});
    }
    return true;
  };
  // The request is still in requests_ at this point, so the same call can be tried again and will
  // get a new folder.
  if (!writeAll()) {
    QDir(folder).removeRecursively();
    fail(AttachmentError::Case::fileWriteFailed);
  }
  // Frees the received bytes only once all files are written; writeAll reads them through this
  // iterator.
  requests_.erase(request);
  // Remembers the folder so that discard can delete it once the request is over.
  temporaryDirectories_[requestID] = folder;
  return written;
}

// Works at either stage: it drops bytes still in memory, deletes a folder already written, and
// does nothing for an unknown id.
void MivoCompanionAttachmentStore::discard(const QString& requestID) {
  requests_.erase(requestID);
  const auto folder = temporaryDirectories_.find(requestID);
  if (folder == temporaryDirectories_.end()) return;
  QDir(folder->second).removeRecursively();  // a folder that cannot go is left behind
  temporaryDirectories_.erase(folder);
}

void MivoCompanionAttachmentStore::removeAll() {
  requests_.clear();
  for (const auto& [id, folder] : temporaryDirectories_) QDir(folder).removeRecursively();
  temporaryDirectories_.clear();
}

void MivoCompanionAttachmentStore::purgeTransferRoot() {
  // Goes first so that temporaryDirectories_ keeps no paths to folders the loop below deletes.
  removeAll();
  QDir root(root_);
  if (!root.exists()) return;
  // Takes loose and hidden files as well as folders; each kind needs its own delete call.
  for (const QString& entry : root.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden))
    QDir(root.filePath(entry)).exists() ? void(QDir(root.filePath(entry)).removeRecursively())
                                        : void(QFile::remove(root.filePath(entry)));
}

}  // namespace mivo
