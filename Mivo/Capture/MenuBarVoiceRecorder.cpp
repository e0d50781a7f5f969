/*
 * Takes one memo at a time from the recorder to the capture service. startRecording sets up the
 * shared state and the meter timer keeps it current. The user's stop and the size limit both go
 * through finishRecording, which resets that state, and then save carries on with its own copy of
 * the path. A new memo can therefore start while an earlier one still waits to be saved.
 */
#include "Capture/MenuBarVoiceRecorder.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include "Capture/AudioMemoRecorder.hpp"
#include "Capture/CaptureService.hpp"
#include "Data/AppLog.hpp"
#include "Data/SignalOrEnd.hpp"

namespace mivo {

namespace {

QString voiceFolderTemplate(const QString& parent) {
  return QDir(parent.isEmpty() ? QDir::tempPath() : parent).filePath(QStringLiteral("mivo-voice-XXXXXX"));
}

QString notRecorded() { return QStringLiteral("The voice memo could not be recorded."); }

}  // namespace

// deps_ is declared before folder_, so it already holds the moved dependencies when the folder's
// template reads them.
MenuBarVoiceRecorder::MenuBarVoiceRecorder(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), folder_(voiceFolderTemplate(deps_.temporaryFolder)) {
  meterTimer_.setInterval(200);
  connect(&meterTimer_, &QTimer::timeout, this, &MenuBarVoiceRecorder::refreshProgress);
  // Remembers a stop that comes from inside the recorder's stop(), before save has begun to
  // listen; a wait started afterwards would miss the signal.
  connect(&deps_.recorder, &AudioMemoRecorder::stopped, this, [this] { recorderStopped_ = true; });
  connect(&deps_.recorder, &AudioMemoRecorder::failed, this, [this](const QString& reason) {
    qCWarning(AppLog::shell) << "The voice memo could not be recorded:" << reason;
    errorMessage_ = notRecorded();
    notify();
  });
}

// Must run while the members still exist: a save woken here calls keep, which reads deps_.
MenuBarVoiceRecorder::~MenuBarVoiceRecorder() { endWaitsOf(*this); }

void MenuBarVoiceRecorder::notify() {
  if (observer_) observer_();
}

QCoro::Task<void> MenuBarVoiceRecorder::startRecording() {
  // A start while one is under way (or waiting for the microphone) is refused.
  if (isRecording_ || starting_) co_return;
  errorMessage_.reset();
  notify();
  if (!deps_.recorder.microphoneAvailable()) {
    errorMessage_ = QStringLiteral("No microphone is connected — connect one to record a voice memo.");
    notify();
    co_return;
  }
  starting_ = true;
  const QString path = folder_.isValid()
                           ? QDir(folder_.path())
                                 .filePath(QStringLiteral("Mivo Voice ") +
                                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                           QStringLiteral(".m4a"))
                           : QString();
  // Cleared before the start, so that a stop signalled during it is not overwritten.
  recorderStopped_ = false;
  const bool started = !path.isEmpty() && deps_.recorder.start(path);
  starting_ = false;
  if (!started) {
    recorderStopped_ = true;
    // Replaces the general message that a failed signal sent during the start may have set.
    errorMessage_ = QStringLiteral("The microphone could not start. Try again.");
    qCWarning(AppLog::shell) << "The microphone could not start recording into" << path;
    QFile::remove(path);
    finishRecording(false);
    co_return;
  }
  path_ = path;
  elapsedSeconds_ = 0;
  isRecording_ = true;
  meterTimer_.start();
  notify();
}

void MenuBarVoiceRecorder::refreshProgress() {
  if (!isRecording_) return;
  elapsedSeconds_ = deps_.recorder.recordedSeconds();
  notify();
  // The size is checked five times a second, so the file can pass 25,165,824 bytes by what is
  // written between two ticks.
  if (deps_.recorder.recordedBytes() >= kVoiceMemoStopBytes) {
    const QString path = path_;
    finishRecording(false);
    // Dropping the task does not cancel it: a QCoro coroutine runs on without its handle.
    auto run = save(path, true);
  }
}

QCoro::Task<void> MenuBarVoiceRecorder::stopAndSave() {
  if (!isRecording_) co_return;
  // Copied first because finishRecording clears path_.
  const QString path = path_;
  finishRecording(false);
  co_await save(path, false);
}

void MenuBarVoiceRecorder::finishRecording(bool discard) {
  const QString path = path_;
  if (deps_.recorder.isRecording()) deps_.recorder.stop();
  meterTimer_.stop();
  path_.clear();
  isRecording_ = false;
  elapsedSeconds_ = 0;
  notify();
  if (discard && !path.isEmpty()) QFile::remove(path);
}

// Each wait can outlive this object or the capture service, so both are checked again before
// members are used. Only an ended wait gives the memo up to keep; when the 30 seconds run out, the
// save goes on with the file as it stands.
QCoro::Task<void> MenuBarVoiceRecorder::save(QString path, bool reachedLimit) {
  QPointer<MenuBarVoiceRecorder> alive(this);
  // The file is complete only once the recorder has closed it. This object's end ends either wait,
  // the memo kept unsaved.
  if (!recorderStopped_ && co_await signalOrEnd(deps_.recorder, &AudioMemoRecorder::stopped, waitsOf(*this),
                                                std::chrono::seconds(30)) == SignalWait::ended) {
    keep(path);
    co_return;
  }
  if (!alive) co_return;
  CaptureService& capture = deps_.capture;
  QPointer<CaptureService> captureAlive(&capture);
  // A memo waits behind a running capture instead of being refused by it.
  if (co_await untilOrEnd(
          capture, &CaptureService::changed, [&capture] { return !capture.isSaving(); }, waitsOf(*this)) ==
      SignalWait::ended) {
    keep(path);
    co_return;
  }
  if (!alive || !captureAlive) co_return;
  if (!QFileInfo::exists(path)) {
    qCWarning(AppLog::shell) << "The voice memo's recording is missing:" << path;
    errorMessage_ = notRecorded();
    notify();
    co_return;
  }
  QList<QUrl> urls{QUrl::fromLocalFile(path)};
  co_await capture.capture(std::move(urls));
  if (!alive || !captureAlive) co_return;
  // The capture reports its result through its message, so this is read straight after the wait.
  // The recording is removed only when that message is no error.
  if (!capture.messageIsError()) {
    QFile::remove(path);
    if (reachedLimit)
      capture.setMessage(QStringLiteral("Voice memos can be up to 25 MB; the recording so far was saved."),
                         false);
    co_return;
  }
  // The save failed: the memo is kept where the user can find it.
  if (const std::optional<QString> target = keep(path)) {
    QString reason = capture.messageText();
    // Closes the reason as a sentence: "Upload failed" becomes "Upload failed." before the folder
    // is named.
    if (!reason.isEmpty() && !reason.endsWith(QLatin1Char('.'))) reason += QLatin1Char('.');
    errorMessage_ = reason + QStringLiteral(" The voice memo was kept in ") + *target + QStringLiteral(".");
    notify();
  }
}

std::optional<QString> MenuBarVoiceRecorder::keep(const QString& path) const {
  const QDir kept(deps_.keptFolder);
  QString target = kept.filePath(QFileInfo(path).fileName());
  // An empty setting is refused because QDir would take it as the current directory. The rename
  // does not overwrite an existing file, and none means that the memo was not moved.
  if (deps_.keptFolder.isEmpty() || !kept.mkpath(QStringLiteral(".")) || !QFile::rename(path, target))
    return std::nullopt;
  return target;
}

}  // namespace mivo
