// The companion's envelope ledger kept in a file: an envelope recorded before a restart is refused
// after it while its window lasts, the file is owner-only, and a damaged file refuses what it may
// have held (envelopes sent before its last write) but admits what came after, until the window
// has passed.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "Companion/CompanionEnvelopeLedger.hpp"

using namespace mivo;

namespace {

QByteArray envelope(const QString& id, qint64 sentAt) {
  // JSON numbers are doubles; today's milliseconds, about 1.7e12, lie far below 2^53 and stay
  // exact.
  return QJsonDocument(QJsonObject{{QStringLiteral("messageId"), id},
                                   {QStringLiteral("sentAtMillis"), static_cast<double>(sentAt)}})
      .toJson(QJsonDocument::Compact);
}

// A failed check in here returns from this helper only, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& written) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
  file.close();
  // The time is set through a second handle once the first is closed, so that no late flush of the
  // contents can move it again.
  QFile stamped(path);
  QVERIFY(stamped.open(QIODevice::ReadWrite));
  QVERIFY(stamped.setFileTime(written, QFileDevice::FileModificationTime));
}

}  // namespace

class CompanionEnvelopeLedgerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aRecordedEnvelopeIsRefusedAfterARestart() {
    QTemporaryDir dir;
    const QString path =
        dir.filePath(QStringLiteral("data/") + QString::fromLatin1(kCompanionEnvelopeLedgerFile));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
      // The inner scope destroys this ledger, so the next one can know the envelopes only from the
      // file.
      CompanionEnvelopeLedger ledger(path);
      QVERIFY(ledger.admit(envelope(QStringLiteral("m1"), now - 1000), now));
      QVERIFY(ledger.admit(envelope(QStringLiteral("m2"), now - 500), now));
    }
    // Masks out the owner's bits: what counts is that neither the group nor others have any
    // access.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                              QFile::WriteOther | QFile::ExeOther | QFile::ExeGroup),
             QFileDevice::Permissions());

    CompanionEnvelopeLedger restarted(path);
    QCOMPARE(restarted.size(), std::size_t(2));
    QVERIFY2(!restarted.admit(envelope(QStringLiteral("m1"), now - 1000), now + 60'000),
             "recorded before the restart, still inside its window");
    QVERIFY(restarted.admit(envelope(QStringLiteral("m3"), now + 60'000), now + 60'000));

    // Past the window the old entries go from the file too: a third start holds only the new one.
    const qint64 later = now + kCompanionEnvelopeMaxAgeMillis + 10'000;
    QVERIFY(restarted.admit(envelope(QStringLiteral("m4"), later), later));
    CompanionEnvelopeLedger third(path);
    // At `later`, m1 and m2 are older than the maximum age by 11 and 10.5 seconds and are gone. m3
    // was sent 60 seconds after `now`, so it is 50 seconds short of the limit and remains beside
    // m4.
    QCOMPARE(third.size(), std::size_t(2));
    QVERIFY(!third.admit(envelope(QStringLiteral("m3"), now + 60'000), later));
    QVERIFY(!third.admit(envelope(QStringLiteral("m4"), later), later));
  }

  void aDamagedFileRefusesWhatItMayHaveHeld_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The length is given because the bytes begin with a NUL, at which a plain C string would end.
    QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9);
    QTest::newRow("cut short") << QByteArray(R"({"version":1,"refusedThrough":0,"envelopes":{"m1":17)");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another version") << QByteArray(R"({"version":9,"refusedThrough":0,"envelopes":{}})");
    QTest::newRow("a list") << QByteArray(R"([1,2,3])");
    QTest::newRow("an entry of the wrong type")
        << QByteArray(R"({"version":1,"refusedThrough":0,"envelopes":{"m1":"soon"}})");
    // 5 << 20 is 5,242,880 spaces, so this row is about size as well as content.
    QTest::newRow("larger than any ledger") << QByteArray(5 << 20, ' ');
  }

  void aDamagedFileRefusesWhatItMayHaveHeld() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(kCompanionEnvelopeLedgerFile));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The file's modification time stands for its last write, a minute ago; the refusals below are
    // measured from it.
    const qint64 written = now - 60'000;
    writeFile(path, bytes, QDateTime::fromMSecsSinceEpoch(written));
    {
      CompanionEnvelopeLedger ledger(path);
      QCOMPARE(ledger.size(), std::size_t(0));
      QVERIFY2(!ledger.admit(envelope(QStringLiteral("old"), written - 1000), now),
               "sent before the file's last write: it may have been acted on");
      QVERIFY2(
          !ledger.admit(envelope(QStringLiteral("skewed"), written + kCompanionEnvelopeMaxSkewMillis), now),
          "a phone clock ahead by the allowed skew could have sent it before the write");
      // One millisecond past the skew is the first admitted time. The envelope's own time is
      // passed as the present, so it is not refused for lying in the future.
      QVERIFY(ledger.admit(envelope(QStringLiteral("new"), written + kCompanionEnvelopeMaxSkewMillis + 1),
                           written + kCompanionEnvelopeMaxSkewMillis + 1));
    }
    // The file is whole again and keeps both the new entry and the refusal.
    CompanionEnvelopeLedger restarted(path);
    // Only "new" was recorded; the refused envelopes left no entry.
    QCOMPARE(restarted.size(), std::size_t(1));
    // This id was never seen before, so the refusal must come from the limit stored in the file
    // and not from an entry.
    QVERIFY(!restarted.admit(envelope(QStringLiteral("old2"), written - 2000), now));
    // Once the window has passed the refusal ends.
    const qint64 later = written + kCompanionEnvelopeMaxSkewMillis + kCompanionEnvelopeMaxAgeMillis + 1;
    QVERIFY(restarted.admit(envelope(QStringLiteral("fresh"), later), later));
  }

  void aMissingFileStartsEmpty() {
    QTemporaryDir dir;
    CompanionEnvelopeLedger ledger(dir.filePath(QStringLiteral("absent.json")));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A missing file sets no refusal limit, unlike a damaged one: an envelope sent five seconds
    // ago is admitted.
    QVERIFY(ledger.admit(envelope(QStringLiteral("m1"), now - 5000), now));
    QVERIFY(!ledger.admit(envelope(QStringLiteral("m1"), now - 5000), now));
  }
};

QTEST_GUILESS_MAIN(CompanionEnvelopeLedgerTest)
#include "CompanionEnvelopeLedgerTest.moc"
