// The popover's voice memo over a scripted microphone and the real capture service with a
// scripted library: one recorder at a time, the clock, the file's name and folder, the save once
// the file is complete, the size limit that stops and saves, a memo waiting behind a running
// capture, a failed save that keeps the memo, and the recorder's failure texts (the memo's file
// itself: PcmMemoRecorderTest).
#include <qcoro/qcorosignal.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <optional>

#include "Capture/AudioMemoRecorder.hpp"
#include "Capture/CaptureService.hpp"
#include "Capture/MenuBarVoiceRecorder.hpp"
#include "Data/ServiceError.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Writes the file it is given and grows it on demand; `stopped` comes when the test says so.
class ScriptedMicrophone : public AudioMemoRecorder {
 public:
  bool available = true;
  bool startFails = false;
  bool recording = false;
  double seconds = 0;
  QString path;
  int starts = 0;

  bool microphoneAvailable() const override { return available; }
  // Counts refused attempts too. With startFails set it returns before a file is created, which
  // startFailures() relies on when it looks for leftovers.
  bool start(const QString& file) override {
    ++starts;
    if (startFails) return false;
    path = file;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write("ftyp");
    recording = true;
    return true;
  }
  // Ends the recording without emitting `stopped`; close() does that, so a test can look at the
  // recorder while the file is not yet complete.
  void stop() override { recording = false; }
  bool isRecording() const override { return recording; }
  double recordedSeconds() const override { return seconds; }
  qint64 recordedBytes() const override { return QFileInfo(path).size(); }
  // Sets the exact size of the file on disk, which recordedBytes() reads back: grow(1000) after
  // the four bytes of start() reports 1000, not 1004.
  void grow(qint64 size) { QFile(path).resize(size); }
  void close() { Q_EMIT stopped(); }
};

class Gate : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  // Resumes the uploads waiting at that moment; one that begins later with holdUploads still true
  // waits for another emission.
  void opened();
};

// One test's whole setup. dir comes first because later members take their paths from it, and
// recorder last because it refers to microphone and capture; destruction runs in reverse, so the
// recorder ends while both still exist.
struct Recording {
  QTemporaryDir dir;
  QThreadPool pool;
  UserDefaults defaults{dir.filePath("settings.ini")};
  ScriptedMicrophone microphone;
  QStringList uploads;  // "name | mime | size"
  QString refuseUploads;
  Gate gate;
  bool holdUploads = false;
  CaptureService capture{CaptureService::Dependencies{
      [](QString) -> QCoro::Task<QString> { co_return QString(); },
      [this](QByteArray data, QString name, QString mime, std::optional<qint64>) {
        return upload(std::move(data), std::move(name), std::move(mime));
      },
      {},
      pool,
      defaults,
      dir.filePath("drops")}};
  MenuBarVoiceRecorder recorder{
      MenuBarVoiceRecorder::Dependencies{microphone, capture, dir.filePath("kept"), dir.path()}};

  // Only the drop folder is made here. The "kept" folder is left to the recorder, so a test that
  // finds a memo there also shows that the recorder created it.
  Recording() { QDir().mkpath(dir.filePath("drops")); }

  // Waits, then refuses, then records, so neither a held nor a refused upload shows in `uploads`.
  QCoro::Task<QString> upload(QByteArray data, QString name, QString mime) {
    if (holdUploads) co_await qCoro(&gate, &Gate::opened);
    if (!refuseUploads.isEmpty()) throw ServiceError(refuseUploads);
    // "Mivo Voice " is 11 characters, so cutting there drops the rest of a memo's name; the
    // shorter "other.txt" stays whole.
    uploads << name.left(11) + " | " + mime + " | " + QString::number(data.size());
    co_return QStringLiteral("media");
  }
  QString status() const {
    if (recorder.errorMessage()) return "recorder: " + *recorder.errorMessage();
    return (capture.messageIsError() ? "error: " : "") + capture.messageText();
  }
};

// A file of one byte, for a capture the memo waits behind.
bool writeOneByte(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

}  // namespace

class MenuBarVoiceRecorderTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void recordsOneMemoAtATimeAndSavesItOnceComplete() {
    Recording r;
    await(r.recorder.startRecording());
    await(r.recorder.startRecording());
    QCOMPARE(r.microphone.starts, 1);
    QVERIFY(r.recorder.isRecording());
    const QFileInfo file(r.microphone.path);
    QVERIFY(file.fileName().startsWith("Mivo Voice ") && file.suffix() == "m4a");
    // The mask 0x0077 covers the group and other bits of QFileDevice::Permissions, so only the
    // owner may enter the folder the memo is recorded in.
    QCOMPARE(QFileInfo(file.path()).permissions() & 0x0077, QFileDevice::Permissions());

    r.microphone.seconds = 1.4;
    r.microphone.grow(1000);
    r.recorder.refreshProgress();
    QCOMPARE(r.recorder.elapsedSeconds(), 1.4);

    // The coroutine runs up to its first wait within this call, so the recorder is idle and its
    // clock back at 0 before the task has finished.
    QCoro::Task<void> stopping = r.recorder.stopAndSave();
    QVERIFY(!r.recorder.isRecording());
    QCOMPARE(r.recorder.elapsedSeconds(), 0.0);
    QVERIFY(r.uploads.isEmpty());  // the file is not complete yet
    r.microphone.close();
    await(std::move(stopping));
    QCOMPARE(r.uploads, QStringList{"Mivo Voice  | audio/mp4 | 1000"});
    QCOMPARE(r.status(), QStringLiteral("Added to Bookmarks"));
    QVERIFY(!QFileInfo::exists(file.filePath()));

    // A second memo gets a new file; a stop while idle does nothing.
    await(r.recorder.startRecording());
    QVERIFY(r.microphone.path != file.filePath());
    QCoro::Task<void> second = r.recorder.stopAndSave();
    r.microphone.close();
    await(std::move(second));
    QCOMPARE(r.uploads.size(), 2);
  }

  void stopWhileIdleSavesNothing() {
    Recording r;
    // Nothing emits `stopped` here, so a stop that waited for it while idle would never return.
    await(r.recorder.stopAndSave());
    QVERIFY(r.uploads.isEmpty());
    QCOMPARE(r.status(), QString());
  }

  void startFailures() {
    struct Case {
      bool available;
      bool startFails;
      const char* status;
    };
    // In the first case the microphone would start if asked, so the text has to come from the
    // availability check.
    const Case cases[] = {
        {false, false, "recorder: No microphone is connected — connect one to record a voice memo."},
        {true, true, "recorder: The microphone could not start. Try again."},
    };
    for (const Case& c : cases) {
      Recording r;
      r.microphone.available = c.available;
      r.microphone.startFails = c.startFails;
      await(r.recorder.startRecording());
      QVERIFY(!r.recorder.isRecording());
      QCOMPARE(r.status(), QString::fromUtf8(c.status));
      QVERIFY(QDir(r.dir.path()).entryList({"*.m4a"}, QDir::Files).isEmpty());
    }
  }

  void theSizeLimitStopsAndSaves() {
    Recording r;
    await(r.recorder.startRecording());
    // The limit is inclusive: one byte below it the recording goes on, at kVoiceMemoStopBytes the
    // next refreshProgress() stops it.
    r.microphone.grow(kVoiceMemoStopBytes - 1);
    r.recorder.refreshProgress();
    QVERIFY(r.recorder.isRecording());
    r.microphone.grow(kVoiceMemoStopBytes);
    r.recorder.refreshProgress();
    QVERIFY(!r.recorder.isRecording());
    QVERIFY(!r.microphone.isRecording());
    r.microphone.close();
    // The recorder began this save itself, so there is no task to await and the test polls.
    QTRY_COMPARE_WITH_TIMEOUT(r.uploads.size(), 1, 20000);
    QCOMPARE(r.uploads.first(), QStringLiteral("Mivo Voice  | audio/mp4 | %1").arg(kVoiceMemoStopBytes));
    QCOMPARE(r.status(), QStringLiteral("Voice memos can be up to 25 MB; the recording so far was saved."));
  }

  void aMemoWaitsBehindARunningCapture() {
    Recording r;
    QTemporaryDir files;
    const QString other = files.filePath("other.txt");
    QVERIFY(writeOneByte(other));
    r.holdUploads = true;
    QCoro::Task<void> first = r.capture.capture({QUrl::fromLocalFile(other)});
    QVERIFY(r.capture.isSaving());
    await(r.recorder.startRecording());
    r.microphone.grow(500);
    QCoro::Task<void> memo = r.recorder.stopAndSave();
    r.microphone.close();
    QVERIFY(r.uploads.isEmpty());
    // Cleared before the gate opens: the memo's upload begins only after the first one ends, and
    // would otherwise wait for a second `opened` that never comes.
    r.holdUploads = false;
    Q_EMIT r.gate.opened();
    await(std::move(first));
    await(std::move(memo));
    QCOMPARE(r.uploads, (QStringList{"other.txt | text/plain | 1", "Mivo Voice  | audio/mp4 | 500"}));
  }

  // A save still waiting ends with the recorder, as at the quit: resumed inside its destruction,
  // the memo kept unsaved where a failed save keeps it, nothing uploaded.
  void aWaitingSaveEndsWithTheRecorder_data() {
    QTest::addColumn<bool>("behindCapture");
    QTest::newRow("waiting for the file") << false;
    QTest::newRow("waiting behind a capture") << true;
  }

  void aWaitingSaveEndsWithTheRecorder() {
    QFETCH(bool, behindCapture);
    Recording r;
    QTemporaryDir files;
    const QString other = files.filePath("other.txt");
    QVERIFY(writeOneByte(other));
    r.holdUploads = true;
    std::optional<QCoro::Task<void>> running;
    if (behindCapture) running.emplace(r.capture.capture({QUrl::fromLocalFile(other)}));
    // A recorder of its own, in an optional, so it can be destroyed while the microphone and the
    // capture service it refers to live on.
    std::optional<MenuBarVoiceRecorder> memos(
        std::in_place,
        MenuBarVoiceRecorder::Dependencies{r.microphone, r.capture, r.dir.filePath("kept"), r.dir.path()});
    await(memos->startRecording());
    r.microphone.grow(500);
    const QString name = QFileInfo(r.microphone.path).fileName();
    QCoro::Task<void> saving = memos->stopAndSave();
    // Without a capture in front, the file is left open and the save waits for `stopped`; with
    // one, the file is complete and the save waits for its turn.
    if (behindCapture) r.microphone.close();
    QVERIFY(!saving.isReady());
    memos.reset();
    // No event loop runs between the reset and this check, so the destructor itself has to resume
    // the save to its end.
    QVERIFY(saving.isReady());
    QCOMPARE(QFileInfo(r.dir.filePath("kept/" + name)).size(), 500);
    r.holdUploads = false;
    Q_EMIT r.gate.opened();
    if (running) await(std::move(*running));
    // Opening the gate lets the earlier capture finish; the memo must not follow it.
    QCOMPARE(r.uploads, behindCapture ? QStringList{"other.txt | text/plain | 1"} : QStringList());
  }

  void aFailedSaveKeepsTheMemo() {
    Recording r;
    r.refuseUploads = QStringLiteral("Not signed in");
    await(r.recorder.startRecording());
    r.microphone.grow(300);
    const QString name = QFileInfo(r.microphone.path).fileName();
    QCoro::Task<void> memo = r.recorder.stopAndSave();
    r.microphone.close();
    await(std::move(memo));
    const QString kept = QDir(r.dir.filePath("kept")).filePath(name);
    QCOMPARE(QFileInfo(kept).size(), 300);
    QCOMPARE(r.status(), "recorder: Not signed in. The voice memo was kept in " + kept + ".");
  }

  void aRecordingThatFailsSaysSo() {
    Recording r;
    await(r.recorder.startRecording());
    Q_EMIT r.microphone.failed(QStringLiteral("the encoder stopped"));
    QCOMPARE(r.status(), QStringLiteral("recorder: The voice memo could not be recorded."));
    // A failure is reported but does not end the recording; stopping remains a separate step.
    QVERIFY(r.recorder.isRecording());
  }

  void aRecordingThatLeftNoFileSaysSo() {
    Recording r;
    await(r.recorder.startRecording());
    // The microphone behaves normally, so the recorder can notice only from the file itself that
    // there is nothing to save.
    QVERIFY(QFile::remove(r.microphone.path));
    QCoro::Task<void> memo = r.recorder.stopAndSave();
    r.microphone.close();
    await(std::move(memo));
    QCOMPARE(r.status(), QStringLiteral("recorder: The voice memo could not be recorded."));
    QVERIFY(r.uploads.isEmpty());
  }
};

QTEST_MAIN(MenuBarVoiceRecorderTest)
#include "MenuBarVoiceRecorderTest.moc"
