// The manifest of one on-device model variant: its JSON form, the checks a manifest passes
// before any of its files is fetched or trusted, the path safety rule, and the names derived
// from a manifest (resume-data files, the weights file the runtime loads). Pure; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace mivo {

struct OfflineModelManifest {
  struct FileEntry {
    QString path;  // relative to the variant's folder, "/" as separator
    qint64 byteSize = 0;
    QString sha256;  // 64 hex digits, either case
    bool operator==(const FileEntry&) const = default;
  };

  qint64 schemaVersion = 0;
  QString modelID;
  QString version;
  qint64 totalSize = 0;
  std::vector<FileEntry> files;
  bool operator==(const OfflineModelManifest&) const = default;

  // Decodes the JSON; a missing key or a value of the wrong type throws OfflineModelFailure
  // with the decoder's text. An entry's size comes from "byteSize", else from "size".
  static OfflineModelManifest decode(const QByteArray& json);
  QByteArray encode() const;

  // Throws OfflineModelManagerError: schema, id, version, sizes, digests, duplicate paths,
  // totals, and the weights ("model.gguf", or every part of a split "model-NNNNN-of-MMMMM.gguf").
  void validate(const QString& expectedModelID) const;
  // The path unchanged when it is safe to join to the variant folder; throws pathTraversal.
  static QString validatedRelativePath(const QString& path);
  // The file the runtime opens: "model.gguf", or the first part of a split model.
  QString weightsPath() const;
};

// Lowercase hex SHA-256 of the path's UTF-8 bytes + ".resume".
QString resumeDataFileName(const QString& relativePath);

}  // namespace mivo
