// Attachment intake: the order, size and integrity rules of the transfer steps, the files it
// writes (names, permissions) and the purge of the transfer folder.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "Companion/CompanionAttachmentStore.hpp"
#include "Companion/CompanionRules.hpp"

using namespace mivo;
using Stage = MivoCompanionAttachmentTransfer::Stage;
using Case = MivoCompanionAttachmentStoreError::Case;

namespace {

// Size and digest come from the bytes themselves, so the metadata is consistent and a test breaks
// just the field it is about.
MivoCompanionAttachmentMetadata metadataOf(const QString& id, const QByteArray& bytes,
                                           const QString& name = QStringLiteral("f.txt")) {
  return {name, QStringLiteral("text/plain"), bytes.size(), id, companionSHA256Hex(bytes)};
}

// A begin carries the metadata but neither an index nor data; a chunk has the index and data but
// no metadata; a complete has none of the three. The chunk count goes with all of them.
MivoCompanionAttachmentTransfer beginOf(const MivoCompanionAttachmentMetadata& metadata) {
  return {Stage::begin, metadata.id, metadata, std::nullopt, companionChunkCount(metadata.byteCount),
          std::nullopt};
}
MivoCompanionAttachmentTransfer chunkOf(const MivoCompanionAttachmentMetadata& metadata, qint64 index,
                                        QByteArray data) {
  return {Stage::chunk,   metadata.id, std::nullopt, index, companionChunkCount(metadata.byteCount),
          std::move(data)};
}
MivoCompanionAttachmentTransfer completeOf(const MivoCompanionAttachmentMetadata& metadata) {
  return {Stage::complete, metadata.id, std::nullopt, std::nullopt, companionChunkCount(metadata.byteCount),
          std::nullopt};
}

// Runs a whole transfer in order. The 65,537 bytes used in stepRules go as a chunk of 65,536 and
// one of 1, since mid() stops at the end. Empty bytes would send a begin and a complete with
// nothing between.
void send(MivoCompanionAttachmentStore& store, const QString& request,
          const MivoCompanionAttachmentMetadata& m, const QByteArray& bytes) {
  store.begin(beginOf(m), request);
  for (qint64 i = 0; i * kCompanionChunkBytes < bytes.size(); ++i)
    store.appendChunk(chunkOf(m, i, bytes.mid(i * kCompanionChunkBytes, kCompanionChunkBytes)), request);
  store.complete(completeOf(m), request);
}

// The POSIX mode bits of owner, group and others.
int modeOf(const QString& path) {
  const QFileDevice::Permissions p = QFileInfo(path).permissions();
  int mode = 0;
  // Qt's flags have values of their own, so each is mapped to its octal bit: read and write for
  // the owner give 0400 | 0200 = 0600.
  const std::pair<QFileDevice::Permission, int> bits[] = {
      {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
      {QFileDevice::ReadGroup, 040},  {QFileDevice::WriteGroup, 020},  {QFileDevice::ExeGroup, 010},
      {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},   {QFileDevice::ExeOther, 01}};
  for (const auto& [flag, bit] : bits)
    if (p.testFlag(flag)) mode |= bit;
  return mode;
}

// Gives the store's error case, or no value when `f` succeeds. Any other exception passes through
// and fails the test.
template <class F>
std::optional<Case> failure(F&& f) {
  try {
    f();
  } catch (const MivoCompanionAttachmentStoreError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

}  // namespace

class CompanionAttachmentStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void stepRules() {
    QTemporaryDir root;
    // One byte more than a full chunk, the smallest size that needs a second one, so the rows can
    // tell a middle chunk from the last.
    const QByteArray two(65'537, 'x');
    const auto m = metadataOf("a", two);
    struct Row {
      const char* name;
      std::function<void(MivoCompanionAttachmentStore&)> steps;
      std::optional<Case> expected;
    };
    const std::vector<Row> rows{
        {"whole in two chunks", [&](auto& s) { send(s, "r", m, two); }, std::nullopt},
        {"chunk count off",
         [&](auto& s) {
           auto b = beginOf(m);
           // The size in the metadata calls for 2 chunks, so the count contradicts it.
           b.chunkCount = 1;
           s.begin(b, "r");
         },
         Case::invalidTransfer},
        {"id differs from metadata",
         [&](auto& s) {
           auto b = beginOf(m);
           b.attachmentID = "b";
           s.begin(b, "r");
         },
         Case::invalidTransfer},
        {"invalid metadata", [&](auto& s) { s.begin(beginOf(metadataOf("a.b", two)), "r"); },
         Case::invalidTransfer},
        {"begin twice",
         [&](auto& s) {
           s.begin(beginOf(m), "r");
           // Repeating an id within a request counts as a limit and not as a malformed step.
           s.begin(beginOf(m), "r");
         },
         Case::limitExceeded},
        {"chunk sent twice",
         [&](auto& s) {
           s.begin(beginOf(m), "r");
           s.appendChunk(chunkOf(m, 0, two.left(65'536)), "r");
           // After index 0 the store expects index 1, so a repeat is refused even with the same
           // bytes.
           s.appendChunk(chunkOf(m, 0, two.left(65'536)), "r");
         },
         Case::invalidTransfer},
        {"short chunk not last",
         [&](auto& s) {
           s.begin(beginOf(m), "r");
           // Ten bytes would be fine only in the last chunk; at index 0 a full one is due.
           s.appendChunk(chunkOf(m, 0, two.left(10)), "r");
         },
         Case::invalidTransfer},
        {"complete before the last chunk",
         [&](auto& s) {
           s.begin(beginOf(m), "r");
           s.appendChunk(chunkOf(m, 0, two.left(65'536)), "r");
           s.complete(completeOf(m), "r");
         },
         Case::incompleteTransfer},
        {"upper-case digest",
         [&](auto& s) {
           auto upper = m;
           // The digest is the same in either case of its letters, so the transfer has to pass.
           upper.sha256 = upper.sha256.toUpper();
           send(s, "r", upper, two);
         },
         std::nullopt},
        {"one wrong digit",
         [&](auto& s) {
           auto wrong = m;
           // Always changes the digit: a 0 becomes 1, anything else becomes 0. The result is still
           // well-formed hex, so the failure comes from comparing it with the received bytes.
           wrong.sha256[0] = wrong.sha256[0] == u'0' ? u'1' : u'0';
           send(s, "r", wrong, two);
         },
         Case::integrityFailure},
        {"eleventh file",
         [&](auto& s) {
           // Ids 0 to 10 make eleven files in one request. They are only begun, so the limit has
           // to count transfers that are still open.
           for (int i = 0; i < 11; ++i) s.begin(beginOf(metadataOf(QString::number(i), "x")), "r");
         },
         Case::limitExceeded},
        {"third request",
         [&](auto& s) {
           // The attachment id is the same each time; it is the number of requests that goes over.
           for (const char* r : {"r1", "r2", "r3"}) s.begin(beginOf(metadataOf("a", "x")), r);
         },
         Case::limitExceeded},
        {"over 25 MiB in one request",
         [&](auto& s) {
           auto big = metadataOf("a", "x");
           // The declared size alone takes up the allowance, so no large buffer is needed: the
           // maximum plus the 1 byte of `more` is one too many.
           big.byteCount = kCompanionMaxAttachmentBytes;
           auto more = metadataOf("b", "x");
           s.begin(beginOf(big), "r");
           s.begin(beginOf(more), "r");
         },
         Case::limitExceeded},
    };
    for (const Row& row : rows) {
      // A new store for each row, so transfers left open by one row do not count towards the next
      // one's limits.
      MivoCompanionAttachmentStore store(root.path());
      QCOMPARE(failure([&] { row.steps(store); }), row.expected);
      Q_UNUSED(row.name);
    }
  }

  void writesSafeOwnerOnlyFiles() {
    QTemporaryDir root;
    MivoCompanionAttachmentStore store(root.filePath("transfers"));
    // A name that tries to climb out of the folder; only its last component may survive, behind
    // the file's position in the list.
    const auto first = metadataOf("a", "one", "../../etc/passwd");
    const auto second = metadataOf("b", "two", QStringLiteral("résumé (1).pdf"));
    send(store, "r", first, "one");
    send(store, "r", second, "two");
    // A list that names only some of them.
    QCOMPARE(failure([&] { store.takeAttachments("r", {first}); }), std::optional(Case::incompleteTransfer));
    // Naming one file twice is refused as well. Neither refusal may use up the transfers, since
    // the full list is taken from the same store next.
    QCOMPARE(failure([&] { store.takeAttachments("r", {first, first}); }),
             std::optional(Case::limitExceeded));
    const auto written = store.takeAttachments("r", {first, second});
    QCOMPARE(written.size(), std::size_t(2));
    const QFileInfo one(written[0].url.toLocalFile());
    QCOMPARE(one.fileName(), QStringLiteral("1-passwd"));
    // Letters with accents and the space are kept, while each bracket turns into an underscore.
    QCOMPARE(QFileInfo(written[1].url.toLocalFile()).fileName(), QStringLiteral("2-résumé _1_.pdf"));
    QCOMPARE(modeOf(one.filePath()), 0600);
    // The folder needs the execute bit, without which its owner could not enter it.
    QCOMPARE(modeOf(one.absolutePath()), 0700);
    QFile file(one.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("one"));
    // Taking the attachments ends the pending request, but the files stay on disk until discard().
    QCOMPARE(store.pendingRequestCount(), 0);

    store.discard("r");
    // The request's whole folder goes, not just the files in it.
    QVERIFY(!one.dir().exists());
    store.discard("none");  // nothing to do
  }

  void startUpPurgeEmptiesTheTransferFolder() {
    QTemporaryDir root;
    const QString transfers = root.filePath("transfers");
    // The leftover sits one level down, so the purge has to remove folders with their contents.
    QDir().mkpath(transfers + "/OLD-RUN");
    QFile leftover(transfers + "/OLD-RUN/1-secret.txt");
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write("left by a crashed run");
    leftover.close();
    MivoCompanionAttachmentStore store(transfers);
    store.purgeTransferRoot();
    // A folder that no longer exists lists as empty too, so the purge may remove the transfer
    // folder itself.
    QVERIFY(QDir(transfers).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  }
};

QTEST_GUILESS_MAIN(CompanionAttachmentStoreTest)
#include "CompanionAttachmentStoreTest.moc"
