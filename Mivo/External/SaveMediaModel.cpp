/*
 * Turns a save's resource list into rows in two steps: reload() filters and deduplicates the
 * entries and shows them at once without artwork, then awaits the resolver and swaps in the items
 * with their images. New resources or services start it over, and generation_ lets only the newest
 * run write its artwork. Playing a row is a second coroutine, which ends by setting playError_.
 * Both can outlive the call that started them, so after an await they check through a QPointer
 * that the model still exists before touching it.
 */
#include "External/SaveMediaModel.hpp"

#include <QQmlEngine>
#include <QSet>

#include "Bookmarks/ResourceTypes.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "External/ExternalComposition.hpp"
#include "External/MacMusicCoordinator.hpp"
#include "External/NowPlayingModel.hpp"
#include "External/ResourceArtworkResolver.hpp"

namespace mivo {

namespace {

constexpr int kArtworkLookups = 4;

QString symbolOf(const QString& kind) {
  if (kind == QLatin1String("Book")) return QStringLiteral("book.closed");
  if (kind == QLatin1String("Song")) return QStringLiteral("music.note");
  return QStringLiteral("film");
}

}  // namespace

SaveMediaModel::SaveMediaModel(QObject* parent) : QAbstractListModel(parent) {}

// Belongs in the destructor body, while the members still exist: a waiting reload() is resumed
// inside this call, and its catch branch still counts loading_ down.
SaveMediaModel::~SaveMediaModel() { endWaitsOf(*this); }

void SaveMediaModel::componentComplete() {
  // QML assigns resources before this runs, so rows may already stand without artwork; setting the
  // services loads them again with it. Services set earlier are kept.
  if (!services_) setServices(qmlForeignInstance<ExternalComposition>(qmlEngine(this)));
}

void SaveMediaModel::setServices(ExternalComposition* services) {
  services_ = services;
  QCoro::connect(reload(), this, [] {});
}

QString SaveMediaModel::mediaKind(const QString& type) {
  QString kind = normalizedResourceType(type.trimmed());
  for (const char* media : {"Movie", "TV Show", "Documentary", "Book", "Song"})
    if (kind == QLatin1String(media)) return kind;
  // Reached when the normalized type is none of the five kinds: " Albums " trims and lowers to
  // "albums" and gives "Song". Anything else returns empty, which makes reload() drop the entry.
  const QString lowered = type.trimmed().toLower();
  if (lowered == QLatin1String("album") || lowered == QLatin1String("albums") ||
      lowered == QLatin1String("music"))
    return QStringLiteral("Song");
  return {};
}

QString SaveMediaModel::kindLabel(const QString& kind) {
  if (kind == QLatin1String("Movie")) return QStringLiteral("Film");
  if (kind == QLatin1String("TV Show")) return QStringLiteral("TV show");
  return kind;
}

void SaveMediaModel::setResources(const QVariantList& resources) {
  if (resources == resources_) return;
  resources_ = resources;
  Q_EMIT resourcesChanged();
  // A QCoro task runs at once up to its first suspension, so the rows are already replaced when
  // this returns; only the artwork comes later.
  QCoro::connect(reload(), this, [] {});
}

int SaveMediaModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant SaveMediaModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const ResourceItem& item = items_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case NameRole:
      return item.name;
    case KindRole:
      return kindLabel(item.type);
    case SymbolRole:
      return symbolOf(item.type);
    case ImageRole:
      return NowPlayingModel::artworkOf(item);
    case IsSongRole:
      return item.type == QLatin1String("Song");
    default:
      return {};
  }
}

QHash<int, QByteArray> SaveMediaModel::roleNames() const {
  return {{NameRole, "name"},
          {KindRole, "kind"},
          {SymbolRole, "symbol"},
          {ImageRole, "imageUrl"},
          {IsSongRole, "isSong"}};
}

QVariantList SaveMediaModel::rowValues() const {
  QVariantList values;
  for (int row = 0; row < count(); ++row) {
    const QModelIndex at = index(row);
    values << QVariantMap{{QStringLiteral("name"), data(at, NameRole)},
                          {QStringLiteral("kind"), data(at, KindRole)},
                          {QStringLiteral("symbol"), data(at, SymbolRole)},
                          {QStringLiteral("imageUrl"), data(at, ImageRole)},
                          {QStringLiteral("isSong"), data(at, IsSongRole)}};
  }
  return values;
}

QCoro::Task<void> SaveMediaModel::reload() {
  const quint64 generation = ++generation_;
  std::vector<ResourceItem> media;
  QSet<QString> seen;
  for (const QVariant& entry : resources_) {
    const QVariantMap resource = entry.toMap();
    ResourceItem item;
    item.name = resource.value(QStringLiteral("name")).toString().trimmed();
    item.type = mediaKind(resource.value(QStringLiteral("type")).toString());
    if (item.name.isEmpty() || item.type.isEmpty()) continue;
    const QString query = resource.value(QStringLiteral("searchQuery")).toString().trimmed();
    if (!query.isEmpty()) item.searchQuery = query;
    if (seen.contains(item.id())) continue;
    seen.insert(item.id());
    media.push_back(std::move(item));
  }
  beginResetModel();
  // Copied, not moved, because media is still handed to the resolver below.
  items_ = media;
  playError_.clear();
  endResetModel();
  Q_EMIT changed();
  QPointer<ExternalComposition> services = services_;
  if (!services || media.empty()) co_return;

  QPointer<SaveMediaModel> self(this);
  // A count, not a flag, since reloads can overlap: with two waiting it is 2, and the first to end
  // leaves 1, so isLoading() stays true.
  ++loading_;
  std::vector<ResourceItem> resolved;
  try {
    resolved = co_await services->artwork().resolve(std::move(media), kArtworkLookups, waitsOf(*this));
  } catch (const ServiceClosed&) {
    // This model or the lookups went first: the items keep what they had.
    if (self) --loading_;
    co_return;
  }
  if (!self) co_return;
  --loading_;
  // A newer reload has replaced items_ meanwhile, perhaps with another number of rows, so these
  // results no longer fit and are dropped.
  if (generation != generation_ || !services) co_return;
  // The resolver keeps length and order, so the rows stay in place and dataChanged for the image
  // is enough, without a model reset.
  items_ = std::move(resolved);
  Q_EMIT dataChanged(index(0), index(count() - 1), {ImageRole});
  Q_EMIT changed();
}

void SaveMediaModel::play(int row) {
  if (row < 0 || row >= count()) return;
  // The item goes in by value: a reload may replace items_ while the song is being started.
  QCoro::connect(playItem(items_[static_cast<std::size_t>(row)]), this, [] {});
}

QCoro::Task<void> SaveMediaModel::playItem(ResourceItem item) {
  QPointer<ExternalComposition> services = services_;
  if (!services) co_return;
  QPointer<SaveMediaModel> self(this);
  MacMusicCoordinator* music = services->music();
  co_await music->play(std::move(item));
  // music belongs to the services, so they must still be there before its error is read. No error
  // gives an empty string, which clears an earlier failure.
  if (!self || !services) co_return;
  playError_ = music->errorMessage().value_or(QString());
  Q_EMIT changed();
}

}  // namespace mivo
