// Dictation through the PocketSphinx recogniser fed from espeak-ng recordings: the live and final
// text of a spoken command, the level and audio flags, the whisper pass over an owner-only capture
// (its text winning, blank text falling back, the file gone afterwards, an earlier capture
// deleted by a new start), finish without start, and cancel while a finish waits.
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <deque>

#include "Home/PocketSphinxSpeechRecognizer.hpp"
#include "LocalAI/PocketSphinxDecoder.hpp"
#include "SpokenAudio.hpp"
#include "TestSupport.hpp"
#include "Voice/VoiceDictation.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Joins a real recogniser to a dictation, with a device that the test fills by hand in place of a
// microphone. The recogniser is declared first because the dictation is built on it and must be
// destroyed before it.
struct Listener {
  explicit Listener(VoiceDictation::WhisperPass whisper = {},
                    qint64 longestCommandBytes = VoiceDictation::kLongestCommandBytes)
      : recognizer(PocketSphinxDecoder::defaultModelFolder(),
                   [this] {
                     // The recogniser takes ownership of the device, so the test keeps just a
                     // guarded pointer that turns null once the device is deleted.
                     auto device = std::make_unique<PushedAudio>();
                     audio = device.get();
                     return std::unique_ptr<QIODevice>(std::move(device));
                   }),
        dictation(recognizer, std::move(whisper), longestCommandBytes) {}
  void feed(const QByteArray& samples) {
    // Pushes the sound in pieces of 2048 bytes, the last one possibly shorter. The pointer is
    // tested on each round because the recogniser may drop its device while it is being fed.
    for (qsizetype i = 0; i < samples.size() && audio; i += 2048) audio->push(samples.mid(i, 2048));
  }
  PocketSphinxSpeechRecognizer recognizer;
  VoiceDictation dictation;
  // Declared last and so initialised last: the factory above may assign it only after construction
  // is complete, which holds because the device is made by a later start.
  QPointer<PushedAudio> audio;
};

}  // namespace

class VoiceDictationTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs once before the tests. A missing speech program or model stops the run here with a clear
  // cause, and the recording made here is shared by the tests.
  void initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable("espeak-ng").isEmpty(),
             "espeak-ng is installed by scripts/bootstrap");
    QVERIFY(PocketSphinxDecoder::hasModel(PocketSphinxDecoder::defaultModelFolder()));
    samples_ = spoken("what is the weather today", dir_);
    QVERIFY(samples_.size() > 16000);
  }

  void spokenCommandIsHeard() {
    Listener l;
    QSignalSpy live(&l.dictation, &VoiceDictation::transcriptChanged);
    await(l.dictation.start());
    QVERIFY(!l.dictation.didReceiveAudio());
    l.feed(samples_);
    // Partial hypotheses first, then the whole sentence once the silence after it ends the utterance.
    QTRY_VERIFY_WITH_TIMEOUT(live.count() > 1 && !l.dictation.transcript().isEmpty(), 20000);
    // Just the opening words are compared, since the recogniser may hear the rest of the sentence
    // differently.
    QTRY_VERIFY_WITH_TIMEOUT(l.dictation.transcript().startsWith(QStringLiteral("what is")), 20000);
    QVERIFY(l.dictation.didReceiveAudio());
    const QString final = await(l.dictation.finish());
    QVERIFY2(final.startsWith(QStringLiteral("what is")), qPrintable(final));
    // The level falls back to zero at the end, so a meter does not stay at the last loudness.
    QCOMPARE(l.dictation.level(), 0.0f);
    // A finish without a start hands back the text as it stands.
    const QString standing = l.dictation.transcript();
    QCOMPARE(await(l.dictation.finish()), standing);
  }

  void whisperPass_data() {
    QTest::addColumn<QString>("whispered");
    QTest::addColumn<bool>("whisperWins");
    QTest::newRow("whisper text") << "What is the weather today?" << true;
    // A result of nothing but white space counts as no result, and the recogniser's own text is
    // returned.
    QTest::newRow("whisper blank") << "  \n" << false;
  }
  void whisperPass() {
    QFETCH(QString, whispered);
    QFETCH(bool, whisperWins);
    QString seenPath;
    QByteArray seenHeader;
    QFile::Permissions seenPermissions;
    Listener l(VoiceDictation::WhisperPass{[]() -> QCoro::Task<bool> { co_return true; },
                                           [&](QString path) -> QCoro::Task<std::optional<QString>> {
                                             seenPath = path;
                                             // The file is examined inside the pass, the one
                                             // moment when it is complete and still there;
                                             // finish() deletes it before it returns.
                                             QFile file(path);
                                             seenPermissions = file.permissions();
                                             if (file.open(QIODevice::ReadOnly)) seenHeader = file.read(44);
                                             std::optional<QString> text = whispered;
                                             co_return text;
                                           }});
    await(l.dictation.start());
    const auto firstCapture = l.dictation.capturePath();
    // The path is noted right after the start, to prove later that the pass was given this same
    // capture.
    QVERIFY(firstCapture);
    l.feed(samples_);
    QTRY_VERIFY_WITH_TIMEOUT(l.dictation.transcript().startsWith(QStringLiteral("what is")), 20000);
    // Taken before finish(), as the text that a blank whisper result must fall back to.
    const QString heard = l.dictation.transcript().trimmed();
    const QString final = await(l.dictation.finish());
    QCOMPARE(seenPath, *firstCapture);
    QVERIFY(seenHeader.startsWith("RIFF"));
    // In a plain 44-byte WAV header the sample rate is stored at byte 24 and the length of the
    // sound data at byte 40. A length above zero shows that the header was filled in after
    // recording.
    QCOMPARE(qFromLittleEndian<quint32>(seenHeader.constData() + 24), quint32(16000));
    QVERIFY(qFromLittleEndian<quint32>(seenHeader.constData() + 40) > 0);
    // Masks out the owner's bits; what remains must be empty, so neither the group nor others can
    // read or write the recording.
    QCOMPARE(seenPermissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(!QFile::exists(seenPath));
    if (whisperWins)
      QCOMPARE(final, whispered);
    else
      QCOMPARE(final, heard);
  }

  void newStartDeletesAnEarlierCapture() {
    Listener l(VoiceDictation::WhisperPass{
        []() -> QCoro::Task<bool> { co_return true; },
        [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
    await(l.dictation.start());
    const QString first = *l.dictation.capturePath();
    l.recognizer.stop();  // the recogniser ended on its own; the dictation still holds its capture
    l.dictation.cancel();
    // The first capture is gone as soon as cancel() returns, and the start that follows makes a
    // capture of its own.
    QVERIFY(!QFile::exists(first));
    await(l.dictation.start());
    QVERIFY(QFile::exists(*l.dictation.capturePath()));
    l.dictation.cancel();
  }

  // A command past the longest length stops listening with the limit's text; the capture keeps
  // no more than that.
  void aCommandPastTheLongestLengthStops() {
    Listener l(
        VoiceDictation::WhisperPass{[]() -> QCoro::Task<bool> { co_return true; },
                                    [](QString) -> QCoro::Task<std::optional<QString>> { co_return "w"; }},
        samples_.size());
    QSignalSpy limit(&l.dictation, &VoiceDictationSource::limitReached);
    await(l.dictation.start());
    const QString capture = *l.dictation.capturePath();
    l.feed(samples_ + samples_ + samples_);
    QTRY_COMPARE(limit.count(), 1);
    QCOMPARE(limit.front().front().toString(), QString::fromLatin1(VoiceDictation::kTooLong));
    // The 44 bytes are the WAV header, which does not count towards the limit.
    QVERIFY(QFileInfo(capture).size() <= samples_.size() + 44);
    // Sound that arrives after the limit must not raise the signal again.
    l.feed(samples_);
    QTest::qWait(100);  // a span in which a second limit would have been told
    QCOMPARE(limit.count(), 1);
    l.dictation.cancel();
  }

  void cancelWhileFinishing() {
    Listener l(VoiceDictation::WhisperPass{
        []() -> QCoro::Task<bool> { co_return true; },
        [](QString) -> QCoro::Task<std::optional<QString>> { co_return "late"; }});
    await(l.dictation.start());
    const QString capture = *l.dictation.capturePath();
    std::optional<QString> result;
    // The lambda has a name because its captures are used after the coroutine resumes; a temporary
    // one would be gone by then.
    auto finishing = [&]() -> QCoro::Task<void> { result = co_await l.dictation.finish(); };
    // A QCoro task starts at once and runs until it first has to wait, so finish() is already
    // under way when cancel() is called on the next line.
    finishing();
    l.dictation.cancel();
    // The cancelled finish must still complete, or whoever awaits it would hang. It gives an empty
    // text, neither the late whisper result nor what was heard.
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, QString());
    QVERIFY(!QFile::exists(capture));
    QCOMPARE(l.dictation.transcript(), QString());
  }

 private:
  QTemporaryDir dir_;
  QByteArray samples_;
};

// Runs with a QCoreApplication, which provides the event loop that the tests wait on and needs no
// display.
QTEST_GUILESS_MAIN(VoiceDictationTest)
#include "VoiceDictationTest.moc"
