// What the clipboard save prompt needs of the clipboard watcher: the link it captured, whether it
// asks for the prompt, and saving a link. The prompt's two actions live here: Save hides the
// prompt and saves the captured link (the link stays remembered); dismiss hides it and forgets the
// link. A link pasted into the window goes the same way (saveLink). The capture subsystem's
// watcher implements saveURL. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <optional>

namespace mivo {

class ClipboardLinkWatcher : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString lastCapturedURL READ lastCapturedURLText NOTIFY promptChanged)
  Q_PROPERTY(bool showSavePrompt READ showSavePrompt NOTIFY promptChanged)
  // True while the prompt is to be shown: asked for, with a captured link.
  Q_PROPERTY(bool promptVisible READ promptVisible NOTIFY promptChanged)

 public:
  using QObject::QObject;

  const std::optional<QString>& lastCapturedURL() const { return lastCapturedURL_; }
  QString lastCapturedURLText() const { return lastCapturedURL_.value_or(QString()); }
  bool showSavePrompt() const { return showSavePrompt_; }
  bool promptVisible() const { return showSavePrompt_ && lastCapturedURL_.has_value(); }
  void setCaptured(std::optional<QString> url, bool showPrompt);

  Q_INVOKABLE void save();
  Q_INVOKABLE void dismiss();
  // A link pasted into the window: saved as Save saves it, and the prompt leaves when it offered
  // this link.
  void saveLink(const QString& url);

  // Creates a save of the link.
  virtual QCoro::Task<void> saveURL(QString url) = 0;

 Q_SIGNALS:
  void promptChanged();

 private:
  void startSaving(QString url);

  std::optional<QString> lastCapturedURL_;
  bool showSavePrompt_ = false;
};

}  // namespace mivo
