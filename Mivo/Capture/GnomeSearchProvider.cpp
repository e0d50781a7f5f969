/*
 * Answers the shell's search calls from the index, with result identifiers as the thread between
 * them: a search returns identifiers, GetResultMetas turns them into what is shown, and
 * ActivateResult opens the chosen one. No result is remembered between calls, so each identifier
 * is looked up again. The index is held by reference and must outlive this object.
 */
#include "Capture/GnomeSearchProvider.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QSet>

#include "Capture/DesktopSearchIndex.hpp"

namespace mivo {

GnomeSearchProvider::GnomeSearchProvider(const DesktopSearchIndex& index, std::function<void(QString)> open,
                                         std::function<void()> activate, QObject* parent)
    : QObject(parent), index_(index), open_(std::move(open)), activate_(std::move(activate)) {
  // Qt D-Bus can send a list of maps as a reply only once its type is registered, so this comes
  // before the object is exported.
  qDBusRegisterMetaType<SearchResultMetas>();
}

bool GnomeSearchProvider::registerOnSessionBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // The object goes up before the name, so a caller that sees the name finds the object there.
  if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAllSlots))
    return false;
  if (bus.registerService(QString::fromLatin1(kBusName))) return true;
  // Without the name the export is undone, so a failed call leaves nothing registered.
  bus.unregisterObject(QString::fromLatin1(kObjectPath));
  return false;
}

QStringList GnomeSearchProvider::GetInitialResultSet(const QStringList& terms) {
  QStringList ids;
  for (const SearchableItem& item : index_.search(terms.join(QLatin1Char(' ')), kMaxResults))
    ids << item.uniqueIdentifier;
  return ids;
}

// A narrower search: the new terms' results, kept only when the shell already showed them.
QStringList GnomeSearchProvider::GetSubsearchResultSet(const QStringList& previousResults,
                                                       const QStringList& terms) {
  const QSet<QString> previous(previousResults.begin(), previousResults.end());
  QStringList ids;
  // The new search's order wins: previous a, b, c and new c, d, a give c, a.
  for (const QString& id : GetInitialResultSet(terms))
    if (previous.contains(id)) ids << id;
  return ids;
}

SearchResultMetas GnomeSearchProvider::GetResultMetas(const QStringList& identifiers) {
  SearchResultMetas metas;
  for (const QString& id : identifiers) {
    const auto item = index_.item(id);
    // An entry may have left the index since the search, so the answer can be shorter than the
    // request.
    if (!item) continue;
    QVariantMap meta{{QStringLiteral("id"), id},
                     {QStringLiteral("name"), item->title},
                     {QStringLiteral("description"), item->contentDescription}};
    // The shell reads a picture's path as a file icon.
    if (!item->thumbnailPath.isEmpty() && QFileInfo::exists(item->thumbnailPath))
      meta.insert(QStringLiteral("gicon"), item->thumbnailPath);
    metas << meta;
  }
  return metas;
}

void GnomeSearchProvider::ActivateResult(const QString& identifier, const QStringList&, uint) {
  // Calling an empty std::function throws, hence the test of open_ as well as of the entry.
  if (index_.item(identifier) && open_) open_(identifier);
}

void GnomeSearchProvider::LaunchSearch(const QStringList&, uint) {
  if (activate_) activate_();
}

}  // namespace mivo
