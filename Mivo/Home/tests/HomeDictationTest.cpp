// The composer's dictation over a scripted recogniser: every failure text and what it leaves
// started, a press while a start is pending, how transcripts merge with typed text (also text
// typed while listening), the final result and a recognition failure; and PocketSphinx itself
// once, on a sentence spoken by espeak-ng.
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "Home/HomeComposerDictation.hpp"
#include "Home/PocketSphinxSpeechRecognizer.hpp"
#include "HomeFixture.hpp"
#include "LocalAI/PocketSphinxDecoder.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Members are built in the order declared and destroyed in reverse, so the dictation and the spy
// on it go before the fixture whose services they use. Keep the fixture first.
struct Composer {
  Composer() { dictation.setServices(fixture.home.get()); }
  HomeFixture fixture;
  HomeComposerDictation dictation;
  QSignalSpy prompts{&dictation, &HomeComposerDictation::promptReady};
  QString lastPrompt() const { return prompts.isEmpty() ? QString() : prompts.last().at(0).toString(); }
  // The QVERIFY macros return only from this helper when they fail; the calling test runs on, with
  // its failure already recorded.
  void startListening(const QString& prompt = {}) {
    dictation.toggle(prompt);
    QTRY_VERIFY(!dictation.isStarting());
    QVERIFY(dictation.isListening());
  }
};

// Mono 16-bit samples of a WAV file, resampled to 16 kHz by linear interpolation.
std::vector<std::int16_t> wavSamples16k(const QByteArray& wav) {
  // An empty result stands for anything unreadable. The chunks start at byte 12, after the RIFF
  // tag, the file size and the WAVE tag.
  if (wav.size() < 44 || !wav.startsWith("RIFF")) return {};
  int rate = 0, channels = 1;
  qsizetype pos = 12;
  QByteArray data;
  while (pos + 8 <= wav.size()) {
    const QByteArray id = wav.mid(pos, 4);
    const auto length = qFromLittleEndian<quint32>(wav.constData() + pos + 4);
    if (id == "fmt ") {
      // The chunk's body starts at pos + 8 with a two-byte format tag, which puts the channel
      // count at + 10 and the sample rate at + 12.
      channels = qFromLittleEndian<quint16>(wav.constData() + pos + 10);
      rate = static_cast<int>(qFromLittleEndian<quint32>(wav.constData() + pos + 12));
    } else if (id == "data") {
      // mid() stops at the end of the array, so a stated length beyond the file yields the bytes
      // that are there.
      data = wav.mid(pos + 8, length);
    }
    // Chunks are padded to an even length: one of 5 bytes moves pos by 8 + 5 + 1 = 14.
    pos += 8 + length + (length % 2);
  }
  // Without a fmt chunk the rate stays 0, which would make the step below 0 and the loop endless.
  if (rate <= 0 || data.isEmpty()) return {};
  const auto* in = reinterpret_cast<const std::int16_t*>(data.constData());
  const qsizetype frames = data.size() / 2 / channels;
  std::vector<std::int16_t> out;
  const double step = double(rate) / PocketSphinxDecoder::kSampleRate;
  // t counts input frames. From 22050 Hz each output sample advances it by 22050 / 16000, about
  // 1.378. The bound keeps frame i + 1 inside the data.
  for (double t = 0; t + 1 < double(frames); t += step) {
    const auto i = static_cast<qsizetype>(t);
    const double f = t - double(i);
    // At t = 1.378 this mixes 62.2% of frame 1 with 37.8% of frame 2. Indexing by i * channels
    // takes the first channel alone.
    out.push_back(static_cast<std::int16_t>(in[i * channels] * (1 - f) + in[(i + 1) * channels] * f));
  }
  return out;
}

}  // namespace

class HomeDictationTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void failures_data() {
    QTest::addColumn<bool>("speechAllowed");
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("startError");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("microphoneRequests");
    // Zero microphone requests pin the order of the steps: a refused speech permission ends the
    // start before the microphone is asked for.
    QTest::newRow("speech refused") << false << true << true << "" << HomeComposerDictation::kSpeechDenied
                                    << 0;
    QTest::newRow("no microphone") << true << false << true << "" << HomeComposerDictation::kMicrophoneDenied
                                   << 1;
    // The one request shows that the microphone was asked for even though the recogniser is
    // unavailable.
    QTest::newRow("no recogniser") << true << true << false << "" << HomeComposerDictation::kUnavailable << 1;
    QTest::newRow("audio cannot start") << true << true << true << "The microphone could not be opened."
                                        << "The microphone could not be opened." << 1;
  }
  void failures() {
    QFETCH(bool, speechAllowed);
    QFETCH(bool, microphone);
    QFETCH(bool, available);
    QFETCH(QString, startError);
    QFETCH(QString, message);
    QFETCH(int, microphoneRequests);
    Composer c;
    ScriptedSpeech& speech = c.fixture.speech;
    speech.speechAllowed = speechAllowed;
    speech.microphone = microphone;
    speech.available = available;
    // An empty column leaves the error unset instead of setting an empty text.
    if (!startError.isEmpty()) speech.startError = startError;
    c.dictation.toggle(QStringLiteral("typed"));
    QTRY_VERIFY(!c.dictation.isStarting());
    QCOMPARE(c.dictation.errorText(), message);
    QVERIFY(!c.dictation.isListening());
    QVERIFY(!speech.running);
    QCOMPARE(speech.microphoneRequests, microphoneRequests);
    // The message stays until the next start, which clears it and asks again.
    speech.speechAllowed = speech.microphone = speech.available = true;
    speech.startError.reset();
    c.dictation.toggle(QStringLiteral("typed"));
    // Checked without waiting: toggle() itself must clear the old message, before the new start
    // has finished.
    QVERIFY(c.dictation.errorText().isEmpty());
    QTRY_VERIFY(c.dictation.isListening());
  }

  void pressWhileStartingIsIgnored() {
    Composer c;
    c.dictation.toggle({});
    // The start finishes later, through the event loop. No events run between these presses, so
    // both of the next ones meet a pending start.
    QVERIFY(c.dictation.isStarting());
    c.dictation.toggle({});
    c.dictation.toggle({});
    QTRY_VERIFY(c.dictation.isListening());
    QCOMPARE(c.fixture.speech.speechRequests, 1);
    QCOMPARE(c.fixture.speech.starts, 1);
    // A press while listening stops at once, asking nothing.
    c.dictation.toggle({});
    // No waiting here either: stopping has to be complete when toggle() returns.
    QVERIFY(!c.dictation.isListening());
    QVERIFY(!c.fixture.speech.running);
    QCOMPARE(c.fixture.speech.speechRequests, 1);
  }

  void transcriptsMerge() {
    Composer c;
    c.startListening(QStringLiteral("  best tea \n"));
    // Each hypothesis holds the whole utterance so far and replaces the previous one after the
    // trimmed typed text, so "for" followed by "for winter" does not give "for for winter".
    c.fixture.speech.hear(QStringLiteral("for"));
    QCOMPARE(c.lastPrompt(), QStringLiteral("best tea for"));
    c.fixture.speech.hear(QStringLiteral("for winter "));
    QCOMPARE(c.lastPrompt(), QStringLiteral("best tea for winter"));
    c.fixture.speech.hear(QStringLiteral("   "));
    // A blank hypothesis emits no prompt, so the count stays at the two before it.
    QCOMPARE(c.prompts.count(), 2);
    // Typed while listening: kept, and only words said afterwards follow it.
    c.dictation.edited(QStringLiteral("best green tea for winter"));
    // "for winter" was heard before the edit and is dropped from this hypothesis; what remains,
    // "evenings", is appended to the edited text.
    c.fixture.speech.hear(QStringLiteral("for winter evenings"));
    QCOMPARE(c.lastPrompt(), QStringLiteral("best green tea for winter evenings"));
    // The final result is applied, then dictation ends by itself.
    c.fixture.speech.hear(QStringLiteral("for winter evenings please"), true);
    QCOMPARE(c.lastPrompt(), QStringLiteral("best green tea for winter evenings please"));
    QVERIFY(!c.dictation.isListening());
    QVERIFY(!c.fixture.speech.running);
  }

  void intoAnEmptyFieldAndFailure() {
    Composer c;
    c.startListening();
    c.fixture.speech.hear(QStringLiteral(" hello there "));
    // With nothing typed, no joining space is put in front.
    QCOMPARE(c.lastPrompt(), QStringLiteral("hello there"));
    c.fixture.speech.fail();
    QVERIFY(!c.dictation.isListening());
    // Unlike a failed start, a failure while listening shows no message, and the text already
    // heard is not emitted again.
    QVERIFY(c.dictation.errorText().isEmpty());
    QCOMPARE(c.prompts.count(), 1);
  }

  // Without an audio input the microphone step says no and a start throws its text: no crash.
  void recognizerWithoutMicrophone() {
    // With an input present, start() could open it and the outcome would depend on the machine.
    if (!QMediaDevices::audioInputs().isEmpty()) QSKIP("this machine has an audio input");
    PocketSphinxSpeechRecognizer speech(PocketSphinxDecoder::defaultModelFolder());
    // Availability does not depend on a microphone, and the last check shows that it fails for a
    // missing model folder.
    QVERIFY(speech.isAvailable());
    QVERIFY(await(speech.requestSpeechPermission()));
    QVERIFY(!await(speech.requestMicrophonePermission()));
    try {
      speech.start();
      QFAIL("started without an audio input");
    } catch (const SpeechRecognizerError& error) {
      QCOMPARE(error.userMessage(), QStringLiteral("No microphone is connected."));
    }
    // Stopping after a start that threw must be harmless.
    speech.stop();
    QVERIFY(!PocketSphinxSpeechRecognizer(QStringLiteral("/nonexistent")).isAvailable());
  }

  void pocketSphinxHearsSpeech() {
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    QVERIFY2(!espeak.isEmpty(), "espeak-ng is installed by scripts/bootstrap");
    QVERIFY(PocketSphinxDecoder::hasModel(PocketSphinxDecoder::defaultModelFolder()));
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("sample.wav"));
    QCOMPARE(QProcess::execute(espeak, {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                        QStringLiteral("150"), QStringLiteral("-w"), wav,
                                        QStringLiteral("what is the weather today")}),
             0);
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    std::vector<std::int16_t> samples = wavSamples16k(file.readAll());
    // More than half a second at 16 kHz; this also catches the empty vector of an unreadable file.
    QVERIFY(samples.size() > 8000);
    samples.insert(samples.end(), PocketSphinxDecoder::kSampleRate, 0);  // a second of silence after it
    PocketSphinxDecoder decoder(PocketSphinxDecoder::defaultModelFolder());
    decoder.begin();
    QString partial;
    bool ended = false;
    // Blocks of 1024 samples are 64 ms each, the last one possibly shorter. Feeding stops at the
    // first block that reports the end.
    for (std::size_t i = 0; i < samples.size() && !ended; i += 1024) {
      const auto h = decoder.feed(samples.data() + i, std::min<std::size_t>(1024, samples.size() - i));
      // Keeps the latest text that was not empty, so a later block without text does not erase it.
      if (!h.text.isEmpty()) partial = h.text;
      ended = h.ended;
    }
    const QString final = decoder.finish();
    QVERIFY2(ended, "the silence after the sentence ends the utterance");
    QVERIFY2(!partial.isEmpty(), "partial hypotheses while speaking");
    // Only the opening words are compared, so a different hearing of the rest does not fail the
    // test.
    QVERIFY2(final.startsWith(QStringLiteral("what is ")), qPrintable(final));
  }
};

// Runs the tests under a QCoreApplication, which gives the QTRY macros their event loop without
// needing a display.
QTEST_GUILESS_MAIN(HomeDictationTest)
#include "HomeDictationTest.moc"
