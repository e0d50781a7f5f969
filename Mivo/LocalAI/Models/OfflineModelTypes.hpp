// The on-device model's values: its four GGUF variants with their memory guidance, the
// manager's states and snapshots, and the errors the manager raises with their user-facing
// texts. Plain values; any thread.
#pragma once

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <array>
#include <exception>
#include <optional>
#include <string>

#include "Data/ServiceError.hpp"

namespace mivo {

enum class ModelVariant { compact4Bit, balanced6Bit, quality8Bit, full16Bit };

enum class MemoryFit { recommended, comfortable, tight, tooLarge };

namespace model_variant {
// Every variant, in list order.
inline constexpr std::array<ModelVariant, 4> kAll{ModelVariant::compact4Bit, ModelVariant::balanced6Bit,
                                                  ModelVariant::quality8Bit, ModelVariant::full16Bit};
// The model id: the variant's folder name, the id its manifest carries, the stored choice.
QString rawValue(ModelVariant variant);
std::optional<ModelVariant> fromRawValue(const QString& raw);
// "Q4_K_M" and so on, for menus.
QString displayName(ModelVariant variant);
// 1.3, 1.8, 2.3 and 3.9 GiB, rounded down to whole bytes.
qint64 approximateMemoryBytes(ModelVariant variant);
ModelVariant recommended(quint64 physicalMemory);
MemoryFit memoryFit(ModelVariant variant, quint64 physicalMemory);
// This machine's physical memory in bytes (0 when unknown).
quint64 physicalMemory();
// "16 GB memory": the memory in GiB rounded half away from zero.
QString physicalMemoryDescription(quint64 physicalMemory);
}  // namespace model_variant

struct ModelState {
  enum class Kind { failed, notInstalled, downloading, verifying, ready };
  Kind kind = Kind::notInstalled;
  QString message;  // the text shown to the user, for `failed` only

  static ModelState failed(QString text) { return {Kind::failed, std::move(text)}; }
  static ModelState notInstalled() { return {Kind::notInstalled, {}}; }
  static ModelState downloading() { return {Kind::downloading, {}}; }
  static ModelState verifying() { return {Kind::verifying, {}}; }
  static ModelState ready() { return {Kind::ready, {}}; }
  bool isBusy() const { return kind == Kind::downloading || kind == Kind::verifying; }
  bool operator==(const ModelState& other) const {
    return kind == other.kind && (kind != Kind::failed || message == other.message);
  }
};

struct OfflineModelSnapshot {
  bool isEnabled = false;
  bool wiFiOnly = true;
  ModelState state;
  double progress = 0;
  qint64 downloadedBytes = 0;
  qint64 totalBytes = 0;
  std::optional<QString> installedVersion;
  ModelVariant selectedModel = ModelVariant::compact4Bit;
  QSet<ModelVariant> installedModels;
  QString manifestURLString;
  bool hasValidManifestURL = false;

  // What observers show before the first snapshot arrives.
  static OfflineModelSnapshot initial() { return {}; }
  bool operator==(const OfflineModelSnapshot&) const = default;
};

class OfflineModelManagerError : public ServiceError {
 public:
  enum class Case {
    unsupportedManifestSchema,
    unexpectedModelID,
    manifestSizeMismatch,
    pathTraversal,
    insufficientStorage,
    unexpectedFileSize,
    checksumMismatch,
    invalidManifestURL,
    invalidManifest,
    modelNotInstalled,
    downloadCancelled,
  };

  static OfflineModelManagerError unsupportedManifestSchema(qint64 version);
  static OfflineModelManagerError unexpectedModelID(const QString& id);
  static OfflineModelManagerError manifestSizeMismatch(qint64 expected, qint64 actual);
  static OfflineModelManagerError pathTraversal(const QString& path);
  static OfflineModelManagerError insufficientStorage(qint64 required, qint64 available);
  static OfflineModelManagerError unexpectedFileSize(const QString& path, qint64 expected, qint64 actual);
  static OfflineModelManagerError checksumMismatch(const QString& path);
  static OfflineModelManagerError simple(Case c);  // the cases without payload

  Case errorCase() const { return case_; }
  QString path() const { return text_; }
  qint64 expected() const { return first_; }
  qint64 actual() const { return second_; }
  QString description() const;
  const char* what() const noexcept override { return utf8_.c_str(); }
  bool operator==(const OfflineModelManagerError& other) const {
    return case_ == other.case_ && text_ == other.text_ && first_ == other.first_ && second_ == other.second_;
  }

 private:
  OfflineModelManagerError(Case c, QString text, qint64 first, qint64 second);
  Case case_;
  QString text_;
  qint64 first_ = 0;
  qint64 second_ = 0;
  std::string utf8_;
};

// Any other failure of the model road (file system, network, decoding), with its text.
class OfflineModelFailure : public ServiceError {
 public:
  explicit OfflineModelFailure(QString description)
      : description_(std::move(description)), utf8_(description_.toStdString()) {}
  QString description() const { return description_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString description_;
  std::string utf8_;
};

// The user or the application stopped the work.
class OfflineModelCancelled : public Cancelled {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// The user-facing text of any exception of the model road.
QString describeModelError(std::exception_ptr error);

inline size_t qHash(ModelVariant variant, size_t seed = 0) {
  return ::qHash(static_cast<int>(variant), seed);
}

}  // namespace mivo

Q_DECLARE_METATYPE(mivo::OfflineModelSnapshot)
