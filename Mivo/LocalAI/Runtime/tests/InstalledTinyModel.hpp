// Installs a random tiny model as the model manager finds a verified download: the variant's
// folder under `root` with "model.gguf" and its "manifest.json". Tests only; any thread.
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "TinyGGUF.hpp"

namespace mivo::testing {

// Writes the weights first and then describes them, since the manifest needs their final size and
// hash. `variantID` serves as both the folder name and the manifest's modelID. Existing files of
// the same names are replaced.
inline void installTinyModel(const QString& root, const QString& variantID, const QString& version,
                             const TinyGGUFShape& shape = {}) {
  const QString folder = QDir(root).filePath(variantID);
  QDir().mkpath(folder);
  const QString weights = QDir(folder).filePath(QStringLiteral("model.gguf"));
  writeTinyGGUF(weights.toStdString(), shape);
  // The file is read back from disk, so byteSize and sha256 match what was really written whatever
  // the shape produced.
  QFile file(weights);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("installTinyModel: unreadable weights");
  const QByteArray bytes = file.readAll();
  const QJsonObject entry{
      {QStringLiteral("path"), QStringLiteral("model.gguf")},
      {QStringLiteral("byteSize"), bytes.size()},
      {QStringLiteral("sha256"),
       QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())}};
  // With a single file in the list, totalSize equals that entry's byteSize.
  const QJsonObject manifest{{QStringLiteral("schemaVersion"), 1},
                             {QStringLiteral("modelID"), variantID},
                             {QStringLiteral("version"), version},
                             {QStringLiteral("totalSize"), bytes.size()},
                             {QStringLiteral("files"), QJsonArray{entry}}};
  // Written last, so a failure before this point leaves no new manifest beside the weights.
  QFile out(QDir(folder).filePath(QStringLiteral("manifest.json")));
  if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(manifest).toJson()) < 0)
    throw std::runtime_error("installTinyModel: cannot write the manifest");
}

}  // namespace mivo::testing
