// IntegrationsSettings: the Integrations section over the music coordinator: the section's
// groups ("Music Services", "Default Provider" while both services are linked, "Playback", and
// "Browser" in self-host mode), linking and unlinking a service, choosing the default one
// ("music.defaultProvider", stored by the coordinator) and the one-line outcome of the last of
// those actions. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

#include "External/MusicRecords.hpp"

namespace mivo {

class MacMusicCoordinator;

namespace integrations {

QStringList groupTitles(size_t linkedCount, bool selfHosted);
QString providerSubtitle(MacMusicProvider provider, bool linked);
QString playbackSummary(std::optional<MacMusicProvider> active, size_t linkedCount);
QString defaultRowDetail(bool selected);

}  // namespace integrations

class IntegrationsSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its Integrations section")
  Q_PROPERTY(QStringList groupTitles READ groupTitles NOTIFY changed)
  // Rows of {provider, name, subtitle, linked, connecting, isDefault}: Spotify, then Apple Music.
  Q_PROPERTY(QVariantList providerRows READ providerRows NOTIFY changed)
  // Rows of {provider, name, detail, selected} for the linked services.
  Q_PROPERTY(QVariantList defaultRows READ defaultRows NOTIFY changed)
  Q_PROPERTY(QString playbackSummary READ playbackSummary NOTIFY changed)
  Q_PROPERTY(bool hasActiveProvider READ hasActiveProvider NOTIFY changed)
  Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
  Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)

 public:
  IntegrationsSettings(MacMusicCoordinator* music, std::function<bool()> selfHosted,
                       QObject* parent = nullptr);

  QStringList groupTitles() const;
  QVariantList providerRows() const;
  QVariantList defaultRows() const;
  QString playbackSummary() const;
  bool hasActiveProvider() const;
  QString statusMessage() const { return statusMessage_; }
  bool statusIsError() const { return statusIsError_; }

  // Unlinks a linked service at once; links one that is not, in a task whose outcome the status
  // line tells. Provider raw values: "spotify", "appleMusic".
  Q_INVOKABLE void toggleMusicLink(const QString& provider);
  QCoro::Task<void> toggle(MacMusicProvider provider);
  Q_INVOKABLE void setDefaultMusicProvider(const QString& provider);
  // A new page: no status line.
  void pageShown();

 Q_SIGNALS:
  void changed();

 private:
  static QCoro::Task<void> link(QPointer<IntegrationsSettings> self, MacMusicProvider provider);
  void setStatus(QString message, bool isError);

  MacMusicCoordinator* music_;
  std::function<bool()> selfHosted_;
  QString statusMessage_;
  bool statusIsError_ = false;
};

}  // namespace mivo
