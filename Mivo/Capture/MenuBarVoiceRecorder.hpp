// MenuBarVoiceRecorder: the popover's voice memo. A start checks the microphone and records into
// "Mivo Voice <UUID>.m4a" in a private folder; a clock follows the recording every 0.2 s. A stop
// waits for the file to be complete and for any running capture to end, then saves the memo
// through the capture service and removes the file. A memo is never lost unsaved: at 24 MB (room
// for the file's closing index under the capture's 25 MB) the recording stops and is saved, and
// a memo whose save failed is moved to `keptFolder` and the status says where. Its destruction
// ends a save still waiting for the file or the capture, the memo moved to `keptFolder`, before it
// returns. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include "Capture/MenuBarPorts.hpp"

namespace mivo {

class AudioMemoRecorder;
class CaptureService;

// Where a recording stops: the capture's limit less room for the file's closing index.
inline constexpr qint64 kVoiceMemoStopBytes = qint64(24) * 1024 * 1024;

class MenuBarVoiceRecorder : public QObject, public MenuBarVoiceMemos {
  Q_OBJECT
 public:
  struct Dependencies {
    AudioMemoRecorder& recorder;
    CaptureService& capture;
    QString keptFolder;       // where memos whose save failed are moved
    QString temporaryFolder;  // the private folder is made inside it; the system's when empty
  };

  explicit MenuBarVoiceRecorder(Dependencies dependencies, QObject* parent = nullptr);
  MenuBarVoiceRecorder(const MenuBarVoiceRecorder&) = delete;
  MenuBarVoiceRecorder& operator=(const MenuBarVoiceRecorder&) = delete;
  ~MenuBarVoiceRecorder() override;

  bool isRecording() const override { return isRecording_; }
  std::optional<QString> errorMessage() const override { return errorMessage_; }
  double elapsedSeconds() const override { return elapsedSeconds_; }
  QCoro::Task<void> startRecording() override;
  QCoro::Task<void> stopAndSave() override;
  void setObserver(std::function<void()> changed) override { observer_ = std::move(changed); }

  // One tick of the clock: follows the recording's time and stops it at the size limit.
  void refreshProgress();
  // The path of the running memo's file; empty while idle.
  QString recordingPath() const { return path_; }

 private:
  void notify();
  void finishRecording(bool discard);
  QCoro::Task<void> save(QString path, bool reachedLimit);
  // Moves the memo at `path` to the kept folder: where it went, or none.
  std::optional<QString> keep(const QString& path) const;

  Dependencies deps_;
  QTemporaryDir folder_;
  QTimer meterTimer_;
  bool isRecording_ = false;
  bool starting_ = false;
  bool recorderStopped_ = true;
  std::optional<QString> errorMessage_;
  double elapsedSeconds_ = 0;
  QString path_;
  std::function<void()> observer_;
};

}  // namespace mivo
