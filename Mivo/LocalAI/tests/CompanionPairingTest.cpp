// Phone pairing in the Local AI pane: the pairing link (URL-safe Base64 of the enrolment's JSON,
// unpadded) read back, its QR code decoded by zbarimg back to the link, the pairing settings over
// a scripted host (one enrolment at a time, failures shown, a failed revocation keeps the code, a
// signed-out user told to sign in), the connection texts, the voice engine's stored choice and
// detail, and where the whisper model is found.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "Data/NextSignal.hpp"
#include "Design/StatusTone.hpp"
#include "LocalAI/Companion/CompanionPairingLink.hpp"
#include "LocalAI/CompanionPairingSettings.hpp"
#include "LocalAI/VoiceTranscription.hpp"
#include "LocalAI/WhisperModelSearch.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Tests pairing from the payload to the pane: this sample is what ScriptedHost hands out and what
// the link and QR tests expect to read back, so changing a value here means changing those checks.
// CompanionPairingSettings runs for real over ScriptedHost, whose calls stay open until a test
// emits released(); in between, the test looks at the pane's busy state. The voice and whisper
// tests stand apart and work on settings and files in temporary folders.
MivoCompanionPairingPayload samplePayload() {
  // "?\?>" and "~~~" give "+" and "/" in standard Base64.
  return {1,
          QStringLiteral("enr-?\?>-1"),
          QStringLiteral("s3cr~~~t"),
          QStringLiteral("pk/+=="),
          QStringLiteral("pair-7"),
          1767225600000,
          {QStringLiteral("dev-1"), QStringLiteral("key-1"), QStringLiteral("Mac ümlaut")}};
}

// A host whose enrolment and revocation wait until the test releases them.
class ScriptedHost final : public CompanionPairingHost {
  Q_OBJECT
 public:
  RemoteState state = RemoteState::stopped;
  QString failure;
  // Counted on entry, so the numbers tell whether a second press reached the host at all.
  int enrolments = 0;
  int revocations = 0;
  // When set, the call throws this text after its release instead of succeeding; when reset, it
  // succeeds again.
  std::optional<QString> enrolmentFailure;
  std::optional<QString> revocationFailure;

  RemoteState remoteState() const override { return state; }
  QString remoteFailure() const override { return failure; }
  bool hasPairingKey() const override { return false; }
  bool hasVerifiedDevicePairing() const override { return false; }
  // Worded differently from the pane's own "Scan this code from Mivo on your iPhone", so a pane
  // that showed this text instead would fail the comparison.
  QString pairingStatus() const override {
    return QStringLiteral("Scan this code with Mivo on your iPhone.");
  }
  QCoro::Task<MivoCompanionPairingPayload> createPairingPayload() override {
    // The count rises in the same run that reaches the wait below. A test therefore waits for the
    // count before it emits released(); a signal sent earlier would find nobody waiting.
    ++enrolments;
    co_await nextSignal(this, &ScriptedHost::released);
    // Read after the wait, so the value that counts is the one set at the moment of release.
    if (enrolmentFailure) throw ServiceError(*enrolmentFailure);
    co_return samplePayload();
  }
  QCoro::Task<void> revokePairing() override {
    ++revocations;
    co_await nextSignal(this, &ScriptedHost::released);
    if (revocationFailure) throw ServiceError(*revocationFailure);
  }

 Q_SIGNALS:
  void released();
};

// Failures come back as words in brackets, so the comparison in the test prints what went wrong
// instead of an empty string. The image goes through a file because zbarimg is a separate program
// that reads files.
QString decodeWithZbar(const QImage& image) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("code.png"));
  if (!image.save(path)) return QStringLiteral("(not saved)");
  QProcess zbar;
  // --raw leaves out the symbol type that zbarimg prints before the data, and -q its summary;
  // either would spoil the comparison with the link.
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
  // Also false when the program could not be started, so that case ends here too.
  if (!zbar.waitForFinished(30000)) return QStringLiteral("(zbarimg did not finish)");
  // zbarimg ends the data with a line break, which trimmed() removes.
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// Fills the file with `size` bytes of "x". The search goes by name and size, so the content need
// not be a model.
void writeFile(const QString& path, qint64 size) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(size, 'x'));
}

}  // namespace

class CompanionPairingTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void theLinkCarriesTheEnrolment() {
    const QString link = companionPairingLink(samplePayload());
    QVERIFY(link.startsWith(QLatin1String("mivo://companion-pair/")));
    const QString encoded = link.mid(22);
    // Besides "+" and "/", this also refuses "=", so it proves that the padding is gone.
    for (const QChar c : encoded) QVERIFY2(c.isLetterOrNumber() || c == u'-' || c == u'_', qPrintable(link));
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromBase64(encoded.toLatin1(), QByteArray::Base64UrlEncoding))
            .object();
    QCOMPARE(json.value("v").toInt(), 1);
    QCOMPARE(json.value("enrollmentID").toString(), QStringLiteral("enr-?\?>-1"));
    QCOMPARE(json.value("secret").toString(), QStringLiteral("s3cr~~~t"));
    QCOMPARE(json.value("pairingKey").toString(), QStringLiteral("pk/+=="));
    QCOMPARE(json.value("pairID").toString(), QStringLiteral("pair-7"));
    // Milliseconds since 1970 do not fit a 32-bit int (at most 2147483647), so toInteger() is
    // needed; toInt() would give its default 0.
    QCOMPARE(json.value("expiresAtMillis").toInteger(), qint64{1767225600000});
    const QJsonObject mac = json.value("mac").toObject();
    QCOMPARE(mac.value("deviceID").toString(), QStringLiteral("dev-1"));
    QCOMPARE(mac.value("publicKey").toString(), QStringLiteral("key-1"));
    // The umlaut shows that the JSON goes into Base64 as UTF-8 and comes back whole.
    QCOMPARE(mac.value("displayName").toString(), QStringLiteral("Mac ümlaut"));
  }

  void theQRCodeReadsBackAsTheLink() {
    // A missing decoder fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
      QFAIL("zbarimg is missing: run scripts/bootstrap");
    const QString link = companionPairingLink(samplePayload());
    const QImage image = makePairingQRImage(link);
    // Whole modules of 8 pixels, the code inside a quiet zone of 4 modules on every side.
    QCOMPARE(image.width(), image.height());
    QCOMPARE(image.width() % kPairingQRScale, 0);
    // Takes the quiet zone off both sides: the width in modules less 2 * 4. A version 1 symbol,
    // for example, has 29 modules with its margin and 21 without.
    const int modules = image.width() / kPairingQRScale - 2 * kPairingQRQuietZone;
    QCOMPARE((modules - 17) % 4, 0);  // a QR symbol is 17 + 4·version modules wide
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
    // The first pixel inside the margin, at 4 * 8 = 32 in both directions.
    const int corner = kPairingQRQuietZone * kPairingQRScale;
    QCOMPARE(image.pixelColor(corner, corner), QColor(Qt::black));  // the finder pattern's corner
    QCOMPARE(decodeWithZbar(image), link);
  }

  void generatingAndRevoking() {
    ScriptedHost host;
    CompanionPairingSettings pairing(host);
    pairing.generatePairingQR();
    pairing.generatePairingQR();  // a second press while one runs does nothing
    QVERIFY(pairing.isGenerating());
    QCOMPARE(pairing.pairingMessage(),
             QStringLiteral("Registering this computer's private device identity\u2026"));
    QCOMPARE(pairing.pairingMessageSymbol(), QStringLiteral("clock.arrow.circlepath"));
    // Polled, since the host need not have been called by the time generatePairingQR() returns.
    QTRY_COMPARE(host.enrolments, 1);
    Q_EMIT host.released();
    QTRY_VERIFY(!pairing.isGenerating());
    // Checked after the run has ended, so it also shows that the second press was not queued for
    // later.
    QCOMPARE(host.enrolments, 1);
    QCOMPARE(pairing.pairingMessage(),
             QStringLiteral("Scan this code from Mivo on your iPhone. It expires in 5 minutes."));
    QVERIFY(pairing.qrSource().startsWith(QLatin1String("data:image/png;base64,")));
    QCOMPARE(pairing.pairingMessageSymbol(), QStringLiteral("qrcode"));
    // Compares pixels with a freshly drawn code, which works because the same link gives the same
    // image.
    QCOMPARE(pairing.qrImage(), makePairingQRImage(companionPairingLink(samplePayload())));

    // A failed revocation keeps the code; a successful one removes it.
    host.revocationFailure = QStringLiteral("The paired iPhone could not be revoked.");
    pairing.revokePairing();
    pairing.revokePairing();
    QCOMPARE(pairing.pairingMessage(), QStringLiteral("Revoking the paired iPhone\u2026"));
    QTRY_COMPARE(host.revocations, 1);
    Q_EMIT host.released();
    QTRY_VERIFY(!pairing.isRevoking());
    QCOMPARE(host.revocations, 1);
    QCOMPARE(pairing.pairingMessage(), QStringLiteral("The paired iPhone could not be revoked."));
    // The old code must survive a failed revocation, because the pairing it belongs to has not
    // been ended.
    QVERIFY(!pairing.qrSource().isEmpty());
    host.revocationFailure.reset();
    pairing.revokePairing();
    QTRY_COMPARE(host.revocations, 2);
    Q_EMIT host.released();
    QTRY_VERIFY(!pairing.isRevoking());
    QCOMPARE(pairing.pairingMessage(), QStringLiteral("The paired iPhone was revoked and disconnected."));
    QVERIFY(pairing.qrSource().isEmpty());
    // The symbol goes from "qrcode" to the general one once a message stands without a code.
    QCOMPARE(pairing.pairingMessageSymbol(), QStringLiteral("info.circle"));

    // A refused enrolment shows the refusal and no code; a new pane starts empty.
    host.enrolmentFailure = QStringLiteral("The enrolment was refused.");
    pairing.generatePairingQR();
    QTRY_COMPARE(host.enrolments, 2);
    Q_EMIT host.released();
    QTRY_VERIFY(!pairing.isGenerating());
    QCOMPARE(pairing.pairingMessage(), QStringLiteral("The enrolment was refused."));
    // The code was already removed by the revocation above, so this shows that a refused enrolment
    // puts none in its place.
    QVERIFY(pairing.qrSource().isEmpty());
    pairing.paneShown();
    QCOMPARE(pairing.pairingMessage(), QString());
  }

  // Text, symbol and tone are derived from the host's state alone, except in the failed row, whose
  // text is the host's own failure.
  void connectionTexts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("tone");
    using S = CompanionPairingHost::RemoteState;
    QTest::newRow("stopped") << int(S::stopped) << "Off"
                             << "pause.circle" << int(StatusTone::Neutral);
    QTest::newRow("needs pairing") << int(S::needsPairing) << "Pairing key required"
                                   << "qrcode" << int(StatusTone::Neutral);
    QTest::newRow("connecting") << int(S::connecting) << "Connecting securely\u2026"
                                << "arrow.triangle.2.circlepath" << int(StatusTone::Warning);
    QTest::newRow("waiting") << int(S::waitingForPeer)
                             << "Encrypted relay ready \u2014 waiting for the other device"
                             << "iphone.badge.play" << int(StatusTone::Warning);
    QTest::newRow("connected") << int(S::connected) << "Connected through encrypted relay"
                               << "iphone.and.arrow.forward" << int(StatusTone::Success);
    QTest::newRow("failed") << int(S::failed) << "The relay refused the session."
                            << "exclamationmark.triangle.fill" << int(StatusTone::Error);
  }
  void connectionTexts() {
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(int, tone);
    ScriptedHost host;
    host.state = static_cast<CompanionPairingHost::RemoteState>(state);
    // Set for every row, so the other rows also prove that a failure text left at the host is not
    // shown unless the state is failed.
    host.failure = QStringLiteral("The relay refused the session.");
    CompanionPairingSettings pairing(host);
    QCOMPARE(pairing.connectionText(), text);
    QCOMPARE(pairing.connectionSymbol(), symbol);
    QCOMPARE(pairing.connectionTone(), tone);
  }

  void voiceEngine_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("provider");
    QTest::newRow("missing") << QString() << int(VoiceTranscriptionProvider::automatic);
    QTest::newRow("automatic") << "automatic" << int(VoiceTranscriptionProvider::automatic);
    QTest::newRow("apple speech") << "appleSpeech" << int(VoiceTranscriptionProvider::appleSpeech);
    QTest::newRow("whisper") << "whisper" << int(VoiceTranscriptionProvider::whisper);
    // An unknown word, or a known one in other letters as in the next row, reads as automatic and
    // not as an error.
    QTest::newRow("unknown") << "sphinx" << int(VoiceTranscriptionProvider::automatic);
    QTest::newRow("case matters") << "Whisper" << int(VoiceTranscriptionProvider::automatic);
  }
  void voiceEngine() {
    QFETCH(QString, stored);
    QFETCH(int, provider);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.ini")));
    // A null string means that nothing is stored, so the first row tests the missing key and not
    // an empty value.
    if (!stored.isNull()) defaults.setString(QString::fromLatin1(kVoiceTranscriptionProviderKey), stored);
    QCOMPARE(int(storedVoiceTranscriptionProvider(defaults)), provider);
  }

  void voiceEngineDetails() {
    const QString apple =
        QStringLiteral("PocketSphinx, on this computer \u2014 streams while you talk, no download.");
    // Automatic without a whisper model and Apple speech with one give the same sentence, so the
    // flag for the model matters to the whisper choice.
    QCOMPARE(voiceTranscriptionDetail(VoiceTranscriptionProvider::automatic, false), apple);
    QCOMPARE(voiceTranscriptionDetail(VoiceTranscriptionProvider::appleSpeech, true), apple);
    // Only the beginning is compared; the rest of the sentence may change without touching this
    // test.
    QVERIFY(voiceTranscriptionDetail(VoiceTranscriptionProvider::whisper, false)
                .startsWith(QStringLiteral("Whisper model not found \u2014 PocketSphinx will answer")));
    QVERIFY(voiceTranscriptionDetail(VoiceTranscriptionProvider::whisper, true)
                .startsWith(
                    QLatin1String("Streams with PocketSphinx while you talk, then whisper re-transcribes")));
  }

  void whisperModelSearch() {
    QTemporaryDir dir;
    const QString d = dir.path();
    QDir().mkpath(d + "/updated");
    QDir().mkpath(d + "/bundled");
    UserDefaults defaults(d + "/s.ini");
    // Searches anew on every call, so the files written between the checks are seen at once.
    auto found = [&] { return resolveWhisperModel(defaults, d + "/updated", d + "/bundled"); };
    QVERIFY(!found());
    writeFile(d + "/bundled/ggml-tiny.bin", 10);
    QCOMPARE(found()->name, QStringLiteral("tiny"));
    QCOMPARE(found()->source, WhisperModelLocation::Source::bundled);
    // Updated models win; the largest of them, only "ggml-*.bin" files counting.
    writeFile(d + "/updated/ggml-base.en.bin", 20);
    // The extension matches in capitals too, and 30 bytes beat the 20 of "base.en". The two files
    // of 90 bytes that follow would win on size, so they show that prefix and extension are
    // checked first.
    writeFile(d + "/updated/ggml-small.BIN", 30);
    writeFile(d + "/updated/large.bin", 90);
    writeFile(d + "/updated/ggml-huge.txt", 90);
    QCOMPARE(found()->name, QStringLiteral("small"));
    QCOMPARE(found()->sizeBytes, qint64{30});
    QCOMPARE(found()->source, WhisperModelLocation::Source::updated);
    // A stored path to an existing file wins, whatever its name; a missing one falls through.
    defaults.setString(QString::fromLatin1(kWhisperModelPathKey),
                       QStringLiteral("  ") + d + "/elsewhere.gguf\n");
    // The stored path names a file that does not exist yet, so the search goes on to the updated
    // folder instead of ending with nothing.
    QCOMPARE(found()->name, QStringLiteral("small"));
    writeFile(d + "/elsewhere.gguf", 5);
    // The same setting wins as soon as its file exists. That also proves the spaces and the line
    // break around the path were trimmed, and that size has no say: 5 bytes beat 30.
    QCOMPARE(found()->source, WhisperModelLocation::Source::override);
    QCOMPARE(found()->name, QStringLiteral("elsewhere"));
  }
};

QTEST_GUILESS_MAIN(CompanionPairingTest)
#include "CompanionPairingTest.moc"
