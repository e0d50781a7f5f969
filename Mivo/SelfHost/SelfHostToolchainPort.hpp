// What the Ingestion tab of the self-hosting settings shows and drives of the external media
// tools: one status line per tool and for the speech model, the yt-dlp update and the link test
// with their messages (empty while there is none), for each tool what became of a custom path set
// for it that does not work (empty while there is none), and the browser whose cookies yt-dlp may read
// (the options as a list model with the roles "label" and "value", the row in effect, -1 when the
// stored choice is none of them, and the note under the choice). The enrichment area implements
// it; the composition root hands the engine that implementation. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractItemModel>
#include <QObject>
#include <QString>

#include "Data/QmlInstance.hpp"

namespace mivo {

class SelfHostToolchainPort : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ToolchainPort)
  QML_SINGLETON
  QML_UNCREATABLE("handed out by the composition root")
  Q_PROPERTY(QString ytdlpDescription READ ytdlpDescription NOTIFY changed)
  Q_PROPERTY(QString ffmpegDescription READ ffmpegDescription NOTIFY changed)
  Q_PROPERTY(QString whisperDescription READ whisperDescription NOTIFY changed)
  Q_PROPERTY(QString whisperModelDescription READ whisperModelDescription NOTIFY changed)
  Q_PROPERTY(QString ytdlpPathNotice READ ytdlpPathNotice NOTIFY changed)
  Q_PROPERTY(QString ffmpegPathNotice READ ffmpegPathNotice NOTIFY changed)
  Q_PROPERTY(QString whisperPathNotice READ whisperPathNotice NOTIFY changed)
  Q_PROPERTY(QString whisperModelPathNotice READ whisperModelPathNotice NOTIFY changed)
  Q_PROPERTY(bool isUpdating READ isUpdating NOTIFY changed)
  Q_PROPERTY(QString updateMessage READ updateMessage NOTIFY changed)
  Q_PROPERTY(bool isTesting READ isTesting NOTIFY changed)
  Q_PROPERTY(QString testMessage READ testMessage NOTIFY changed)
  Q_PROPERTY(QString modelsFolder READ modelsFolder CONSTANT)
  Q_PROPERTY(QAbstractItemModel* cookieBrowsers READ cookieBrowsers CONSTANT)
  Q_PROPERTY(int cookieBrowserIndex READ cookieBrowserIndex NOTIFY cookieBrowserChanged)
  Q_PROPERTY(QString cookieNote READ cookieNote NOTIFY cookieBrowserChanged)

 public:
  using QObject::QObject;
  static SelfHostToolchainPort* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<SelfHostToolchainPort>(engine);
  }

  virtual QString ytdlpDescription() const = 0;
  virtual QString ffmpegDescription() const = 0;
  virtual QString whisperDescription() const = 0;
  virtual QString whisperModelDescription() const = 0;
  virtual QString ytdlpPathNotice() const = 0;
  virtual QString ffmpegPathNotice() const = 0;
  virtual QString whisperPathNotice() const = 0;
  // Why the speech model set in the settings is passed over, and what is used instead; empty
  // when none is set or it is used.
  virtual QString whisperModelPathNotice() const { return {}; }
  virtual bool isUpdating() const = 0;
  virtual QString updateMessage() const = 0;
  virtual bool isTesting() const = 0;
  virtual QString testMessage() const = 0;
  // Where the user drops another speech model.
  virtual QString modelsFolder() const = 0;
  virtual QAbstractItemModel* cookieBrowsers() = 0;
  virtual int cookieBrowserIndex() const = 0;
  virtual QString cookieNote() const = 0;

  Q_INVOKABLE virtual void refresh() = 0;
  Q_INVOKABLE virtual void updateYtdlp() = 0;
  Q_INVOKABLE virtual void testLink(const QString& text) = 0;
  // Stores the option of `row` as the user's choice.
  Q_INVOKABLE virtual void chooseCookieBrowser(int row) = 0;

 Q_SIGNALS:
  void changed();
  void cookieBrowserChanged();
};

}  // namespace mivo
