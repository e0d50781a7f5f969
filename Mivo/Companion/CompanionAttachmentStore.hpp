// MivoCompanionAttachmentStore: assembles the files the phone sends for a request (a begin with
// the metadata, chunks of 65,536 bytes in order, a complete that checks the SHA-256 digest) in
// memory under the size, count and request limits, and writes the completed ones into a fresh
// owner-only folder under the transfer root when the question that uses them arrives. Every
// failed step leaves the store as it was. The transfer root is emptied by `removeAll` and at
// start-up by `purgeTransferRoot`. Main thread (one owner; no call suspends).
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

#include "Data/ServiceError.hpp"
#include "LocalAI/Companion/CompanionRecords.hpp"

namespace mivo {

class MivoCompanionAttachmentStoreError : public ServiceError {
 public:
  enum class Case { invalidTransfer, limitExceeded, incompleteTransfer, integrityFailure, fileWriteFailed };
  explicit MivoCompanionAttachmentStoreError(Case c);
  Case errorCase() const { return case_; }

 private:
  Case case_;
};

class MivoCompanionAttachmentStore {
 public:
  // The folder "MivoCompanionTransfers" of the system's temporary directory.
  static QString defaultTransferRoot();
  explicit MivoCompanionAttachmentStore(QString transferRoot = defaultTransferRoot());

  void begin(const MivoCompanionAttachmentTransfer& transfer, const QString& requestID);
  void appendChunk(const MivoCompanionAttachmentTransfer& transfer, const QString& requestID);
  void complete(const MivoCompanionAttachmentTransfer& transfer, const QString& requestID);
  // Writes the request's completed attachments, in the order of `attachments`, to a new folder.
  std::vector<MivoCompanionReceivedAttachment> takeAttachments(
      const QString& requestID, const std::vector<MivoCompanionAttachmentMetadata>& attachments);
  void discard(const QString& requestID);
  void removeAll();
  // Deletes every folder left under the transfer root by an earlier run.
  void purgeTransferRoot();

  QString transferRoot() const { return root_; }
  qsizetype pendingRequestCount() const { return static_cast<qsizetype>(requests_.size()); }

 private:
  struct PendingAttachment {
    MivoCompanionAttachmentMetadata metadata;
    qint64 chunkCount = 0;
    qint64 nextChunkIndex = 0;
    QByteArray data;
    bool isComplete = false;
  };
  QString root_;
  std::map<QString, std::map<QString, PendingAttachment>> requests_;
  std::map<QString, QString> temporaryDirectories_;
};

}  // namespace mivo
