// HomeComposerDictation: the home composer's dictation over the application's speech recogniser.
// A press starts dictation (speech permission, then the microphone, then the recogniser) or stops
// the running one; a press while a start is pending is ignored. Every transcript becomes the
// composer's text: the text that was there when dictation started (or when the user last edited
// it while listening) in front, one space, then what was dictated since. A final result or a
// recognition failure ends it silently; a refused permission or an unavailable recogniser leaves
// its text in `errorMessage` until the next start. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <optional>

#include "Home/HomeServices.hpp"

namespace mivo {

class SpeechRecognizer;

// What dictated text does to the composer's text.
class DictationMerge {
 public:
  // Dictation starts over `prompt`.
  void begin(const QString& prompt);
  // The user changed the text while listening: it becomes the new prefix, and only words
  // dictated after this moment follow it.
  void edited(const QString& prompt);
  // The composer's text for a transcript (the whole transcript of this dictation so far); none
  // when nothing new was said.
  std::optional<QString> apply(const QString& transcript);

 private:
  QString prefix_;
  qsizetype consumed_ = 0;
  QString last_;
};

class HomeComposerDictation : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::HomeServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(bool isListening READ isListening NOTIFY stateChanged)
  Q_PROPERTY(QString errorMessage READ errorText NOTIFY stateChanged)

 public:
  static constexpr const char* kSpeechDenied =
      "Allow speech recognition in the desktop's privacy settings to use dictation.";
  static constexpr const char* kMicrophoneDenied =
      "No microphone is connected — connect one to use dictation.";
  static constexpr const char* kUnavailable = "Speech recognition is not available right now.";

  explicit HomeComposerDictation(QObject* parent = nullptr);
  ~HomeComposerDictation() override;

  HomeServices* services() const { return services_; }
  void setServices(HomeServices* services);
  bool isListening() const { return isListening_; }
  bool isStarting() const { return starting_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  QString errorText() const { return errorMessage_.value_or(QString()); }

  // The dictation button: `prompt` is the composer's text now.
  Q_INVOKABLE void toggle(const QString& prompt);
  Q_INVOKABLE void stop();
  // The user typed while listening.
  Q_INVOKABLE void edited(const QString& prompt);

 Q_SIGNALS:
  void servicesChanged();
  void stateChanged();
  // The composer's new text.
  void promptReady(const QString& prompt);

 private:
  static QCoro::Task<void> start(QPointer<HomeComposerDictation> self);
  void setError(const char* text);
  void received(const QString& transcript, bool isFinal);
  SpeechRecognizer* recognizer() const;

  QPointer<HomeServices> services_;
  bool isListening_ = false;
  bool starting_ = false;
  std::optional<QString> errorMessage_;
  DictationMerge merge_;
  QMetaObject::Connection resultConnection_, failedConnection_;
};

}  // namespace mivo
