/*
 * Supplies the fixed facts about the model variants and the wording of model errors. The sizing
 * functions work on a memory figure passed in by the caller; physicalMemory() obtains one from the
 * system. An OfflineModelManagerError is built through factories that put its text and numbers in
 * the slots description() reads for that case. describeModelError() turns a caught exception of
 * whatever type into one sentence.
 */
#include "LocalAI/Models/OfflineModelTypes.hpp"

#include <unistd.h>

#include <cmath>

#include "Data/FailureSentence.hpp"

namespace mivo {

namespace model_variant {

// These strings are identifiers as well as labels: fromRawValue() finds a variant by them, so
// after a change here text holding the old string no longer resolves.
QString rawValue(ModelVariant variant) {
  switch (variant) {
    case ModelVariant::compact4Bit:
      return QStringLiteral("qwen35-2b-lora-v1-gguf-q4_k_m");
    case ModelVariant::balanced6Bit:
      return QStringLiteral("qwen35-2b-lora-v1-gguf-q6_k");
    case ModelVariant::quality8Bit:
      return QStringLiteral("qwen35-2b-lora-v1-gguf-q8_0");
    case ModelVariant::full16Bit:
      return QStringLiteral("qwen35-2b-lora-v1-gguf-bf16");
  }
  return {};
}

// Compares against rawValue() rather than a second table, so the two directions cannot drift
// apart. The match is exact and case-sensitive, and a variant left out of kAll would not be found.
std::optional<ModelVariant> fromRawValue(const QString& raw) {
  for (ModelVariant variant : kAll) {
    if (rawValue(variant) == raw) return variant;
  }
  return std::nullopt;
}

QString displayName(ModelVariant variant) {
  switch (variant) {
    case ModelVariant::compact4Bit:
      return QStringLiteral("Q4_K_M");
    case ModelVariant::balanced6Bit:
      return QStringLiteral("Q6_K");
    case ModelVariant::quality8Bit:
      return QStringLiteral("Q8_0");
    case ModelVariant::full16Bit:
      return QStringLiteral("BF16");
  }
  return {};
}

// The figures are tenths of a GiB: 13 means 1.3 GiB, which floors to 1395864371 bytes. Keeping
// whole tenths makes the product exact, so only the division by 10 can round.
qint64 approximateMemoryBytes(ModelVariant variant) {
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  double tenths = 13;
  switch (variant) {
    case ModelVariant::compact4Bit:
      tenths = 13;
      break;
    case ModelVariant::balanced6Bit:
      tenths = 18;
      break;
    case ModelVariant::quality8Bit:
      tenths = 23;
      break;
    case ModelVariant::full16Bit:
      tenths = 39;
      break;
  }
  return static_cast<qint64>(std::floor(tenths * kGiB / 10.0));
}

// The bounds belong to the larger choice: exactly 6 GiB gives balanced6Bit and exactly 16 GiB
// gives quality8Bit. full16Bit is never recommended. A memory of 0, physicalMemory()'s answer on
// failure, gives compact4Bit.
ModelVariant recommended(quint64 memory) {
  constexpr quint64 kGiB = 1024ULL * 1024 * 1024;
  if (memory < 6 * kGiB) return ModelVariant::compact4Bit;
  if (memory < 16 * kGiB) return ModelVariant::balanced6Bit;
  return ModelVariant::quality8Bit;
}

// With 8 GiB, balanced6Bit is recommended, compact4Bit is comfortable (4 x 1.3 = 5.2), quality8Bit
// is tight (between 6.9 and 9.2) and full16Bit is too large (3 x 3.9 = 11.7).
MemoryFit memoryFit(ModelVariant variant, quint64 memory) {
  // Comes first so that the recommended variant is never called too large: at 2 GiB, compact4Bit
  // would fail the threefold test below (3.9 GiB).
  if (variant == recommended(memory)) return MemoryFit::recommended;
  const auto footprint = static_cast<quint64>(approximateMemoryBytes(variant));
  if (memory < 3 * footprint) return MemoryFit::tooLarge;
  if (memory < 4 * footprint) return MemoryFit::tight;
  return MemoryFit::comfortable;
}

quint64 physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf() reports failure as -1, which the casts below would turn into a huge number. Zero
  // stands for unknown.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<quint64>(pages) * static_cast<quint64>(pageSize);
}

QString physicalMemoryDescription(quint64 memory) {
  const double gib = static_cast<double>(memory) / (1024.0 * 1024.0 * 1024.0);
  // Rounds to the nearest whole unit of 1024^3 bytes, so 15.6 of them read as "16 GB memory".
  return QString::number(static_cast<qint64>(std::round(gib))) + QStringLiteral(" GB memory");
}

}  // namespace model_variant

// utf8_ is computed by description(), which reads the other four members, so they must be declared
// before utf8_ in the class: members are initialized in declaration order.
OfflineModelManagerError::OfflineModelManagerError(Case c, QString text, qint64 first, qint64 second)
    : case_(c), text_(std::move(text)), first_(first), second_(second), utf8_(description().toStdString()) {}

OfflineModelManagerError OfflineModelManagerError::unsupportedManifestSchema(qint64 version) {
  return {Case::unsupportedManifestSchema, {}, version, 0};
}
OfflineModelManagerError OfflineModelManagerError::unexpectedModelID(const QString& id) {
  return {Case::unexpectedModelID, id, 0, 0};
}
OfflineModelManagerError OfflineModelManagerError::manifestSizeMismatch(qint64 expected, qint64 actual) {
  return {Case::manifestSizeMismatch, {}, expected, actual};
}
OfflineModelManagerError OfflineModelManagerError::pathTraversal(const QString& path) {
  return {Case::pathTraversal, path, 0, 0};
}
OfflineModelManagerError OfflineModelManagerError::insufficientStorage(qint64 required, qint64 available) {
  return {Case::insufficientStorage, {}, required, available};
}
OfflineModelManagerError OfflineModelManagerError::unexpectedFileSize(const QString& path, qint64 expected,
                                                                      qint64 actual) {
  return {Case::unexpectedFileSize, path, expected, actual};
}
OfflineModelManagerError OfflineModelManagerError::checksumMismatch(const QString& path) {
  return {Case::checksumMismatch, path, 0, 0};
}
// Fits the cases whose sentence carries no values. A case such as checksumMismatch made this way
// would read with an empty path.
OfflineModelManagerError OfflineModelManagerError::simple(Case c) { return {c, {}, 0, 0}; }

// The slots' meaning depends on the case: first_ holds the expected or required amount and second_
// the actual or available one, as the factories set them.
QString OfflineModelManagerError::description() const {
  const auto n = [](qint64 v) { return QString::number(v); };
  switch (case_) {
    case Case::unsupportedManifestSchema:
      return QStringLiteral("Offline model manifest schema ") + n(first_) +
             QStringLiteral(" is not supported.");
    case Case::unexpectedModelID:
      return QStringLiteral("The manifest identifies an unexpected model: ") + text_ + QStringLiteral(".");
    case Case::manifestSizeMismatch:
      return QStringLiteral("The manifest total is ") + n(first_) +
             QStringLiteral(" bytes, but its files total ") + n(second_) + QStringLiteral(" bytes.");
    case Case::pathTraversal:
      return QStringLiteral("The manifest contains an unsafe file path: ") + text_ + QStringLiteral(".");
    case Case::insufficientStorage:
      return QStringLiteral("The model needs ") + n(first_) + QStringLiteral(" bytes of free space; ") +
             n(second_) + QStringLiteral(" bytes are available.");
    case Case::unexpectedFileSize:
      // The actual size is named first here, so the slots appear in reverse: expected 100 and
      // actual 90 read as "is 90 bytes; 100 bytes were expected."
      return text_ + QStringLiteral(" is ") + n(second_) + QStringLiteral(" bytes; ") + n(first_) +
             QStringLiteral(" bytes were expected.");
    case Case::checksumMismatch:
      return QStringLiteral("The SHA-256 checksum for ") + text_ + QStringLiteral(" does not match.");
    case Case::invalidManifestURL:
      return QStringLiteral("Enter and save a valid HTTPS manifest URL before downloading.");
    case Case::invalidManifest:
      return QStringLiteral("The offline model manifest is incomplete or invalid.");
    case Case::modelNotInstalled:
      return QStringLiteral("The offline model is not installed.");
    case Case::downloadCancelled:
      return QStringLiteral("The model download was cancelled.");
  }
  return {};
}

// Rethrows the stored exception to sort it by type. The pointer must hold an exception, since
// rethrowing a null one is undefined. Handlers are tried in order, so the specific types have to
// stay above std::exception; the last one takes thrown values of unrelated types.
QString describeModelError(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const OfflineModelCancelled&) {
    // Borrows the downloadCancelled text, so a cancel reads the same whichever of the two types
    // carried it.
    return OfflineModelManagerError::simple(OfflineModelManagerError::Case::downloadCancelled).description();
  } catch (const ServiceError& e) {
    return e.userMessage();
  } catch (const std::exception& e) {
    return failureSentence(e);
  } catch (...) {
    return QStringLiteral("An unknown error occurred.");
  }
}

}  // namespace mivo
