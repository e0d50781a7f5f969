/*
 * Blocking helpers that hash files, decide whether a file on disk can be kept, and carry an older
 * model folder over. existingFileMatches builds on sha256HexOfFile, while addMatchingFileBytes
 * goes by size alone and migrateLegacyModelFolder gives no sign when a move fails. They keep no
 * state between calls, so a result rests on the arguments and the disk.
 */
#include "LocalAI/Models/ModelFileChecks.hpp"

#include <openssl/evp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <vector>

#include "LocalAI/Models/OfflineModelTypes.hpp"

namespace mivo::model_files {

namespace {
struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
}  // namespace

QString missingFileText(const QString& path) {
  return QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(path);
}

QString sha256HexOfFile(const QString& path, const std::atomic<bool>* stop) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (!file.exists()) throw OfflineModelFailure(missingFileText(QFileInfo(path).fileName()));
    throw OfflineModelFailure(QStringLiteral("The file “%1” couldn’t be read: %2")
                                  .arg(QFileInfo(path).fileName(), file.errorString()));
  }
  // Owned by a smart pointer, so the throws inside the read loop free the context as well.
  const std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw OfflineModelFailure(QStringLiteral("SHA-256 is not available."));
  }
  std::vector<char> buffer(static_cast<size_t>(kDigestChunk));
  for (;;) {
    // The flag is polled before each read, so a stop waits for one chunk at most. A 10 MiB file
    // read in full chunks polls four times: before 4, 4 and 2 MiB and before the empty read that
    // ends the loop.
    if (stop != nullptr && stop->load()) throw OfflineModelCancelled();
    const qint64 n = file.read(buffer.data(), kDigestChunk);
    if (n < 0) {
      throw OfflineModelFailure(QStringLiteral("The file “%1” couldn’t be read: %2")
                                    .arg(QFileInfo(path).fileName(), file.errorString()));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

bool existingFileMatches(qint64 byteSize, const QString& sha256, const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return false;
  // The size is compared first, so the costly digest runs only on a file of the right length.
  if (info.size() == byteSize && sha256HexOfFile(path).compare(sha256, Qt::CaseInsensitive) == 0) return true;
  if (!QFile::remove(path)) {
    throw OfflineModelFailure(QStringLiteral("The file “%1” couldn’t be removed.").arg(info.fileName()));
  }
  return false;
}

qint64 addMatchingFileBytes(qint64 total, const OfflineModelManifest::FileEntry& entry,
                            const QString& directory) {
  const QString relative = OfflineModelManifest::validatedRelativePath(entry.path);
  const QFileInfo info(QDir(directory).filePath(relative));
  // A size match counts without a digest, so the sum serves to rank folders and proves nothing
  // about their content.
  if (info.exists() && info.isFile() && info.size() == entry.byteSize) return total + entry.byteSize;
  return total;
}

void migrateLegacyModelFolder(const QString& legacyRoot, const QString& root) {
  QDir legacy(legacyRoot);
  if (!legacy.exists()) return;
  const QStringList items = legacy.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  QDir().mkpath(root);
  for (const QString& name : items) {
    // Only what this application wrote there: the variant folders and their resume data.
    if (!model_variant::fromRawValue(name) && name != QLatin1String("ResumeData")) continue;
    const QString target = QDir(root).filePath(name);
    if (QFileInfo::exists(target)) continue;
    QDir().rename(legacy.filePath(name), target);
  }
  // Listed again after the moves: a skipped or unmoved item keeps the old folder in place.
  if (legacy.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty()) {
    QDir().rmdir(legacyRoot);
  }
}

}  // namespace mivo::model_files
