// OnDeviceModelStatus: the main-thread mirror of the model manager for views and for features
// that must know at once whether the on-device model can answer: the latest snapshot, readiness,
// activity and a short reason, and the settings group's texts and commands (switch, variant,
// download, cancel, remove, manifest address). Commands only start the manager's work; every
// visible change arrives as a snapshot. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"
#include "LocalAI/Models/OfflineModelTypes.hpp"

namespace mivo {

class OfflineModelManager;

class OnDeviceModelStatus : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(OnDeviceModelStatus)
  QML_SINGLETON
  Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
  Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
  Q_PROPERTY(QString enableDetail READ enableDetail CONSTANT)
  Q_PROPERTY(QStringList variantLabels READ variantLabels NOTIFY variantLabelsChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
  Q_PROPERTY(QString qualityDetail READ qualityDetail NOTIFY qualityDetailChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY statusSymbolChanged)
  Q_PROPERTY(int statusTone READ statusTone NOTIFY statusToneChanged)  // Neutral, Success or Warning
  Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY statusDetailChanged)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
  Q_PROPERTY(QString filesDetail READ filesDetail NOTIFY filesDetailChanged)
  Q_PROPERTY(QString downloadTitle READ downloadTitle NOTIFY downloadTitleChanged)
  Q_PROPERTY(bool canDownload READ canDownload NOTIFY canDownloadChanged)
  Q_PROPERTY(bool canRemove READ canRemove NOTIFY canRemoveChanged)
  Q_PROPERTY(QString manifestURL READ manifestURL NOTIFY manifestURLChanged)

 public:
  static OnDeviceModelStatus* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<OnDeviceModelStatus>(engine);
  }

  struct Options {
    bool selfHosted = false;
    quint64 physicalMemory = 0;  // 0: this machine's
    // Drops the model the runtime holds, after a removal or a switch of variant.
    std::function<void()> unloadModel;
  };
  OnDeviceModelStatus(OfflineModelManager& manager, Options options, QObject* parent = nullptr);

  const OfflineModelSnapshot& snapshot() const { return snapshot_; }
  bool isEnabled() const { return snapshot_.isEnabled; }
  bool isReady() const;
  bool isBusy() const { return snapshot_.state.isBusy(); }
  // None when ready; else a lower-case phrase for the caller's sentence.
  std::optional<QString> unavailableReason() const;

  QString enableDetail() const;
  // In variant order; an installed variant's label ends in " ✓".
  QStringList variantLabels() const;
  int selectedIndex() const;
  QString qualityDetail() const;
  QString statusText() const;
  QString statusSymbol() const;
  int statusTone() const;
  QString statusDetail() const;
  double progress() const { return snapshot_.progress; }
  QString progressText() const;
  QString filesDetail() const;
  QString downloadTitle() const;
  bool canDownload() const { return !isBusy() && snapshot_.hasValidManifestURL; }
  bool canRemove() const { return snapshot_.installedVersion.has_value() && !isBusy(); }
  QString manifestURL() const { return snapshot_.manifestURLString; }

  // Starts mirroring the manager once: a check, then every published snapshot.
  Q_INVOKABLE void startObserving();
  Q_INVOKABLE void setEnabled(bool enabled);
  Q_INVOKABLE void selectVariant(int index);
  Q_INVOKABLE void download();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void remove();
  Q_INVOKABLE void saveManifestURL(const QString& url);

  static QString variantLabel(ModelVariant variant);
  static QString byteCount(qint64 bytes);

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void isEnabledChanged();
  void isReadyChanged();
  void isBusyChanged();
  void variantLabelsChanged();
  void selectedIndexChanged();
  void qualityDetailChanged();
  void statusTextChanged();
  void statusSymbolChanged();
  void statusToneChanged();
  void statusDetailChanged();
  void progressChanged();
  void progressTextChanged();
  void filesDetailChanged();
  void downloadTitleChanged();
  void canDownloadChanged();
  void canRemoveChanged();
  void manifestURLChanged();

 private:
  void apply(const OfflineModelSnapshot& snapshot);
  OfflineModelManager& manager_;
  Options options_;
  OfflineModelSnapshot snapshot_ = OfflineModelSnapshot::initial();
  bool observing_ = false;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
