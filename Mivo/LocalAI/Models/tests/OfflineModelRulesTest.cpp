// The on-device model's pure rules as tables: variants and memory guidance, manifest decoding
// and checks, the path rule, the manifest address check and the error texts.
#include <QTest>

#include "LocalAI/Models/OfflineModelManager.hpp"
#include "LocalAI/Models/OfflineModelManifest.hpp"
#include "LocalAI/Models/OfflineModelTypes.hpp"

using namespace mivo;
using Error = OfflineModelManagerError;

namespace {

constexpr qint64 kGiB = 1024LL * 1024 * 1024;
// Has the shape of a SHA-256 digest in hex, 64 characters from 0-9 and a-f. No file is hashed in
// these cases, so the same value serves each entry.
const QString kDigest = QString(64, u'a');
const QString kID = QStringLiteral("qwen35-2b-lora-v1-gguf-q4_k_m");

// Builds a manifest that is consistent by default: schema 1, the expected ID, version "1" and a
// total equal to the sum of its files. A case then spoils one thing, and the error it gets can be
// traced to that change and not to a wrong total.
OfflineModelManifest manifestWith(std::vector<OfflineModelManifest::FileEntry> files) {
  OfflineModelManifest manifest{1, kID, QStringLiteral("1"), 0, std::move(files)};
  // A sum past the largest size stays there (a file that large is what some cases check).
  for (const auto& entry : manifest.files)
    if (__builtin_add_overflow(manifest.totalSize, entry.byteSize, &manifest.totalSize))
      manifest.totalSize = std::numeric_limits<qint64>::max();
  return manifest;
}

// Turns the outcome of validate into a value that QCOMPARE can check: the thrown error, or nullopt
// when the manifest passes. The expected ID is fixed to kID, and an exception of another type is
// not caught here.
std::optional<Error> validationError(const OfflineModelManifest& manifest) {
  try {
    manifest.validate(kID);
  } catch (const Error& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace

class OfflineModelRulesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void variantsHaveTheirIdsAndGuidance() {
    QCOMPARE(model_variant::rawValue(ModelVariant::compact4Bit), kID);
    QCOMPARE(model_variant::rawValue(ModelVariant::balanced6Bit),
             QStringLiteral("qwen35-2b-lora-v1-gguf-q6_k"));
    QCOMPARE(model_variant::rawValue(ModelVariant::quality8Bit),
             QStringLiteral("qwen35-2b-lora-v1-gguf-q8_0"));
    QCOMPARE(model_variant::rawValue(ModelVariant::full16Bit), QStringLiteral("qwen35-2b-lora-v1-gguf-bf16"));
    // Each listed variant must survive the trip to its text ID and back, so two variants sharing
    // an ID would fail here.
    for (ModelVariant variant : model_variant::kAll) {
      QCOMPARE(model_variant::fromRawValue(model_variant::rawValue(variant)), variant);
    }
    // An ID of similar form that belongs to no variant gives an empty result, not a default
    // variant.
    QVERIFY(!model_variant::fromRawValue(QStringLiteral("qwen35-2b-lora-v1-mlx-4bit")));
    // The estimates are GiB figures cut to whole bytes: 1.3 * 1073741824 = 1395864371.2, and 3.9 *
    // 1073741824 = 4187593113.6.
    QCOMPARE(model_variant::approximateMemoryBytes(ModelVariant::compact4Bit), 1395864371LL);
    QCOMPARE(model_variant::approximateMemoryBytes(ModelVariant::full16Bit), 4187593113LL);
    // 8 GiB: 6-bit recommended, BF16 too large, 8-bit tight, 4-bit comfortable.
    QCOMPARE(model_variant::recommended(8 * kGiB), ModelVariant::balanced6Bit);
    QCOMPARE(model_variant::memoryFit(ModelVariant::full16Bit, 8 * kGiB), MemoryFit::tooLarge);
    QCOMPARE(model_variant::memoryFit(ModelVariant::quality8Bit, 8 * kGiB), MemoryFit::tight);
    QCOMPARE(model_variant::memoryFit(ModelVariant::compact4Bit, 8 * kGiB), MemoryFit::comfortable);
    QCOMPARE(model_variant::recommended(16 * kGiB), ModelVariant::quality8Bit);
    // One byte under 6 GiB must already fall to the smallest variant.
    QCOMPARE(model_variant::recommended(6 * kGiB - 1), ModelVariant::compact4Bit);
    QCOMPARE(model_variant::physicalMemoryDescription(16 * kGiB), QStringLiteral("16 GB memory"));
    // 15.5 GiB is shown as 16, so the figure is rounded and not cut down.
    QCOMPARE(model_variant::physicalMemoryDescription(15 * kGiB + kGiB / 2), QStringLiteral("16 GB memory"));
  }

  void errorTexts() {
    // Argument order matters, as both numbers have the same type: the expected size comes first,
    // the actual size second. The manifest total and the storage error follow the same pattern,
    // with the declared or needed amount first.
    QCOMPARE(Error::unexpectedFileSize(QStringLiteral("model.gguf"), 10, 7).description(),
             QStringLiteral("model.gguf is 7 bytes; 10 bytes were expected."));
    QCOMPARE(Error::unsupportedManifestSchema(2).description(),
             QStringLiteral("Offline model manifest schema 2 is not supported."));
    QCOMPARE(Error::manifestSizeMismatch(10, 9).description(),
             QStringLiteral("The manifest total is 10 bytes, but its files total 9 bytes."));
    // 3300000000 does not fit in a signed 32-bit integer, so this also holds the amount to 64
    // bits; it is printed without digit grouping.
    QCOMPARE(Error::insufficientStorage(3300000000, 5).description(),
             QStringLiteral("The model needs 3300000000 bytes of free space; 5 bytes are available."));
    QCOMPARE(Error::checksumMismatch(QStringLiteral("a/b")).description(),
             QStringLiteral("The SHA-256 checksum for a/b does not match."));
    QCOMPARE(Error::simple(Error::Case::invalidManifestURL).description(),
             QStringLiteral("Enter and save a valid HTTPS manifest URL before downloading."));
    QCOMPARE(Error::simple(Error::Case::downloadCancelled).description(),
             QStringLiteral("The model download was cancelled."));
  }

  // A file's size may come under either key. File b has both, and byteSize (3) wins over size (9);
  // file c has a null byteSize, so size (4) is used. The unknown key "extra" is ignored.
  void decodingReadsSizeOrByteSize() {
    const QByteArray json = R"({"schemaVersion":1,"modelID":"m","version":"v","totalSize":5,"extra":true,
      "files":[{"path":"a","size":2,"sha256":"x"},{"path":"b","byteSize":3,"size":9,"sha256":"y"},
               {"path":"c","byteSize":null,"size":4,"sha256":"z"}]})";
    const auto manifest = OfflineModelManifest::decode(json);
    QCOMPARE(manifest.files.at(0).byteSize, 2);
    QCOMPARE(manifest.files.at(1).byteSize, 3);
    QCOMPARE(manifest.files.at(2).byteSize, 4);
    const QByteArray again = manifest.encode();
    QVERIFY(again.contains("\"byteSize\""));
    // The opening quote in the searched text matters: without it, "byteSize" and "totalSize" would
    // match as well.
    QVERIFY(!again.contains("\"size\""));
    QCOMPARE(OfflineModelManifest::decode(again), manifest);
    // In turn: an array at the top level, cut-off JSON, a string where a number belongs, a
    // fractional total and a missing file list.
    for (const QByteArray& bad :
         {QByteArray("[]"), QByteArray("{"), QByteArray(R"({"schemaVersion":"1"})"),
          QByteArray(R"({"schemaVersion":1,"modelID":"m","version":"v","totalSize":1.5,"files":[]})"),
          QByteArray(R"({"schemaVersion":1,"modelID":"m","version":"v","totalSize":1})")}) {
      QVERIFY_THROWS_EXCEPTION(OfflineModelFailure, OfflineModelManifest::decode(bad));
    }
  }

  void pathRule_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    for (const char* bad :
         {"a//b", "dir/", "./model.gguf", "../x", "a\\b", "/model.gguf", "", "a/../b", "a/."}) {
      QTest::newRow(bad) << QString::fromLatin1(bad) << false;
    }
    // Built apart from the list above because a C string ends at its first NUL, which would leave
    // just "a".
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) << false;
    QTest::newRow("nested") << QStringLiteral("sub/model.gguf") << true;
    // Two dots are refused as a whole path component, not as part of a longer name.
    QTest::newRow("dots inside") << QStringLiteral("a..b/c.gguf") << true;
  }
  void pathRule() {
    QFETCH(QString, path);
    QFETCH(bool, safe);
    if (safe) {
      QCOMPARE(OfflineModelManifest::validatedRelativePath(path), path);
    } else {
      // Caught by hand so that the error's value is compared too: it must carry the path as it was
      // given.
      try {
        OfflineModelManifest::validatedRelativePath(path);
        QFAIL("accepted");
      } catch (const Error& error) {
        QCOMPARE(error, Error::pathTraversal(path));
      }
    }
  }

  void manifestChecks() {
    using E = OfflineModelManifest::FileEntry;
    const E weights{QStringLiteral("model.gguf"), 10, kDigest};
    QVERIFY(!validationError(manifestWith({weights})));
    // Digests in upper-case hex are accepted as well.
    QVERIFY(!validationError(manifestWith({{QStringLiteral("model.gguf"), 10, kDigest.toUpper()}})));

    // The ID is wrong and the file list empty too, yet the schema error must be the one reported:
    // the version is checked first.
    auto schema = manifestWith({});
    schema.schemaVersion = 2;
    schema.modelID = QStringLiteral("other");
    QCOMPARE(validationError(schema), Error::unsupportedManifestSchema(2));
    auto id = manifestWith({weights});
    id.modelID = QStringLiteral("qwen35-2b-lora-v1-gguf-q6_k");
    QCOMPARE(validationError(id), Error::unexpectedModelID(id.modelID));
    auto blank = manifestWith({weights});
    blank.version = QStringLiteral("   ");
    const auto invalid = Error::simple(Error::Case::invalidManifest);
    QCOMPARE(validationError(blank), invalid);
    QCOMPARE(validationError(manifestWith({})), invalid);
    QCOMPARE(validationError(manifestWith({weights, {QStringLiteral("x"), 0, kDigest}})), invalid);
    // The right length, 64, but "g" is not a hex digit.
    QCOMPARE(validationError(manifestWith({weights, {QStringLiteral("x"), 1, QString(63, u'a') + u'g'}})),
             invalid);
    // A repeated path is refused even though the total, 20, agrees with the entries.
    QCOMPARE(validationError(manifestWith({weights, weights})), invalid);
    // 10 plus the largest qint64 overflows. That must be reported as an invalid manifest, not as a
    // size mismatch.
    QCOMPARE(validationError(
                 manifestWith({weights, {QStringLiteral("x"), std::numeric_limits<qint64>::max(), kDigest}})),
             invalid);
    QCOMPARE(validationError(manifestWith({weights, {QStringLiteral("../x"), 1, kDigest}})),
             Error::pathTraversal(QStringLiteral("../x")));
    auto total = manifestWith({weights});
    total.totalSize += 1;
    QCOMPARE(validationError(total), Error::manifestSizeMismatch(11, 10));
    // The weights: model.gguf, or every part of a split model.
    QCOMPARE(validationError(manifestWith({{QStringLiteral("sub/model.gguf"), 10, kDigest}})), invalid);
    const E part1{QStringLiteral("model-00001-of-00002.gguf"), 5, kDigest};
    const E part2{QStringLiteral("model-00002-of-00002.gguf"), 5, kDigest};
    QVERIFY(!validationError(manifestWith({part1, part2})));
    // The first part is picked by its name, not by its place in the list.
    QCOMPARE(manifestWith({part2, part1}).weightsPath(), QStringLiteral("model-00001-of-00002.gguf"));
    QCOMPARE(validationError(manifestWith({part1})), invalid);
    // Parts 1 and 2 are both there, but their "of" counts differ (2 and 3), so they don't form one
    // set.
    QCOMPARE(
        validationError(manifestWith({part1, {QStringLiteral("model-00002-of-00003.gguf"), 5, kDigest}})),
        invalid);
    // An unsplit model.gguf takes precedence over a part.
    QCOMPARE(manifestWith({weights, part1}).weightsPath(), QStringLiteral("model.gguf"));
  }

  // The name is the hex SHA-256 of the file's path plus a suffix, 64 + 7 = 71 characters.
  void resumeDataNames() {
    QCOMPARE(resumeDataFileName(QStringLiteral("model.gguf")),
             QString::fromLatin1(QCryptographicHash::hash("model.gguf", QCryptographicHash::Sha256).toHex()) +
                 QStringLiteral(".resume"));
  }

  void manifestAddressCheck_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "https://models.example.com/m/manifest.json"
                           << "https://models.example.com/m/manifest.json";
    QTest::newRow("trimmed") << "  https://example.com/manifest.json \n"
                             << "https://example.com/manifest.json";
    // The scheme is accepted in any case and comes back in lower case.
    QTest::newRow("upper scheme") << "HTTPS://example.com/x"
                                  << "https://example.com/x";
    // An empty result means refused. Covered are blank text, schemes other than https, the host
    // "invalid" or a name ending in it in any case, user info with or without a password, a
    // missing host and plain text.
    for (const char* bad : {"", "   ", "http://example.com/x", "ftp://example.com/x", "https://invalid/x",
                            "https://host.INVALID/x", "https://user@example.com/x",
                            "https://u:p@example.com/x", "https:///x", "not a url"}) {
      QTest::newRow(bad) << QString::fromLatin1(bad) << QString();
    }
  }
  void manifestAddressCheck() {
    QFETCH(QString, text);
    QFETCH(QString, result);
    const auto url = OfflineModelManager::validatedManifestURL(text);
    QCOMPARE(url ? url->toString() : QString(), result);
  }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include below supplies the
// meta-object code that Q_OBJECT requires for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(OfflineModelRulesTest)
#include "OfflineModelRulesTest.moc"
