// File checks of the model road: streaming SHA-256 of a file, whether a file already on disk is
// the expected one, the bytes a folder already holds of a manifest, and the one-time move of an
// older model folder. Blocking file work; any thread (digests belong off the manager's thread).
#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>

#include "LocalAI/Models/OfflineModelManifest.hpp"

namespace mivo::model_files {

inline constexpr qint64 kDigestChunk = qint64{4} * 1024 * 1024;

// Lowercase hex SHA-256 of the file, read in 4 MiB pieces. Throws OfflineModelFailure when the
// file cannot be read, OfflineModelCancelled when `stop` turns true between pieces.
QString sha256HexOfFile(const QString& path, const std::atomic<bool>* stop = nullptr);
// True when `path` holds exactly `byteSize` bytes with that digest (either case); a file that
// differs is deleted and false returned. Throws OfflineModelFailure on file-system failures.
bool existingFileMatches(qint64 byteSize, const QString& sha256, const QString& path);
// `total` plus the entry's size when the folder holds its file with exactly that size.
qint64 addMatchingFileBytes(qint64 total, const OfflineModelManifest::FileEntry& entry,
                            const QString& directory);
// Moves the variant folders and resume data of an older model root into `root`; items the new
// root already has stay where they are. Failures are ignored.
void migrateLegacyModelFolder(const QString& legacyRoot, const QString& root);
// "The file “path” couldn’t be opened because there is no such file." and friends.
QString missingFileText(const QString& path);

}  // namespace mivo::model_files
