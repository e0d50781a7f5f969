// GnomeSearchProvider: the desktop search index offered to GNOME Shell's search over the session
// bus (the shell's search-provider interface, version 2). Searches read the index; choosing a
// result opens it in the window through `open`, and "more results" activates the window. The
// shell finds it through the provider file that names kBusName and kObjectPath. Main thread only.
#pragma once

#include <QDBusArgument>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace mivo {

class DesktopSearchIndex;

using SearchResultMetas = QList<QVariantMap>;

class GnomeSearchProvider : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
 public:
  static constexpr const char* kBusName = "com.mivo.Mivo.SearchProvider";
  static constexpr const char* kObjectPath = "/com/mivo/Mivo/SearchProvider";
  static constexpr int kMaxResults = 20;

  // `open` gets a result's identifier ("bookmark:…" or "note:…"); `activate` shows the window.
  GnomeSearchProvider(const DesktopSearchIndex& index, std::function<void(QString)> open,
                      std::function<void()> activate, QObject* parent = nullptr);
  // Registers the object and the bus name on the session bus; false when there is none or the
  // name is taken.
  bool registerOnSessionBus();

 public Q_SLOTS:
  QStringList GetInitialResultSet(const QStringList& terms);
  QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms);
  SearchResultMetas GetResultMetas(const QStringList& identifiers);
  void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
  void LaunchSearch(const QStringList& terms, uint timestamp);

 private:
  const DesktopSearchIndex& index_;
  std::function<void(QString)> open_;
  std::function<void()> activate_;
};

}  // namespace mivo

Q_DECLARE_METATYPE(mivo::SearchResultMetas)
