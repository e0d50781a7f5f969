/*
 * Keeps the list of places, the selected id and the map camera in step. A load runs loadTask,
 * which awaits the request and hands the parsed pins to applyLoaded; that replaces the list,
 * settles the selection and refits the camera. The selection is stored as an id alone, so the
 * selected pin and its save are looked up afresh on each read, and signals tell QML when to read
 * again.
 */
#include "Picks/PlacesService.hpp"

#include <QDesktopServices>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>
#include <algorithm>

#include "Data/CountText.hpp"
#include "Data/V2DynamicAPI.hpp"

namespace mivo {

namespace {

QVariantMap toMap(const PlacePin& p) {
  return {{QStringLiteral("id"), p.id},
          {QStringLiteral("name"), p.name},
          {QStringLiteral("latitude"), p.latitude},
          {QStringLiteral("longitude"), p.longitude},
          {QStringLiteral("label"), p.label},
          {QStringLiteral("bookmarkId"), p.bookmarkId.value_or(QString())},
          {QStringLiteral("emoji"), p.emoji}};
}

}  // namespace

PlacesService::PlacesService(V2DynamicAPI& api, Saves saves, Settings settings, QObject* parent)
    : QObject(parent), api_(api), saves_(std::move(saves)), settings_(std::move(settings)) {
  // linkedBookmark depends on the selected id, so each selectionChanged is passed on as its own
  // notification; savesChanged covers the other input, the list of saves.
  connect(this, &PlacesService::selectionChanged, this, &PlacesService::linkedBookmarkChanged);
}

QVariantMap PlacesService::linkedBookmark() const {
  // Calling an empty std::function would throw, so a service built without a list of saves answers
  // with an empty map.
  if (!saves_) return {};
  const auto pin =
      std::find_if(pins_.begin(), pins_.end(), [this](const PlacePin& p) { return p.id == selectedId_; });
  if (pin == pins_.end()) return {};
  const std::optional<QString>& bookmarkId = pin->bookmarkId;
  if (!bookmarkId) return {};
  const QString& wanted = *bookmarkId;
  for (const Bookmark& b : saves_()) {
    if (b.id() == wanted || b.docId == wanted || b.firestoreId == wanted) {
      // The save's page, when its address parses as one the browser opens.
      const QUrl page(b.originalUrl.value_or(QString()), QUrl::StrictMode);
      const bool website =
          page.isValid() && !page.host().isEmpty() &&
          (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http"));
      const auto thumbnail = b.thumbnailURL();
      return {{QStringLiteral("id"), b.id()},
              {QStringLiteral("title"), b.displayTitle()},
              {QStringLiteral("previewText"), b.previewText().value_or(QString())},
              {QStringLiteral("thumbnailMediaObjectId"), b.thumbnailMediaObjectId.value_or(QString())},
              {QStringLiteral("thumbnailURL"), thumbnail ? thumbnail->toString() : QString()},
              {QStringLiteral("typeIconName"), b.typeIconName()},
              {QStringLiteral("websiteURL"), website ? page.toString() : QString()}};
    }
  }
  return {};
}

QUrl PlacesService::directionsUrl(const QString& base, const PlacePin& pin) {
  QUrl url(base);
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
      url.host().isEmpty())
    return {};
  // 48 comes out as "48" and becomes "48.0", 2.5 stays as it is, and an exponent form such as
  // "1e-05" must not get the suffix.
  auto number = [](double v) {
    QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
  };
  if (url.path().isEmpty()) url.setPath(QStringLiteral("/"));
  QUrlQuery query;
  // QUrlQuery takes text that is already encoded, so the name is encoded first: in "A & B" the
  // ampersand becomes %26 and cannot start another item.
  query.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(pin.name)));
  query.addQueryItem(QStringLiteral("ll"), number(pin.latitude) + QLatin1Char(',') + number(pin.longitude));
  url.setQuery(query);
  return url;
}

void PlacesService::openDirections(const QString& id) {
  for (const PlacePin& p : pins_) {
    if (p.id != id) continue;
    const QUrl url = directionsUrl(settings_.directionsBase, p);
    if (!url.isEmpty()) QDesktopServices::openUrl(url);
    return;
  }
}

QVariantList PlacesService::pins() const {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(pins_.size()));
  for (const PlacePin& p : pins_) out.push_back(toMap(p));
  return out;
}

QVariantMap PlacesService::selectedPin() const {
  for (const PlacePin& p : pins_)
    if (p.id == selectedId_) return toMap(p);
  return {};
}

// A QCoro task starts at once and runs on after its handle is dropped, so nothing has to hold it
// here.
void PlacesService::load() { auto task = loadTask(); }

QCoro::Task<void> PlacesService::loadTask() {
  if (loading_) co_return;
  loading_ = true;
  loadError_.clear();
  emit loadingChanged();
  // The service may be destroyed while the request is awaited, so this pointer has to be checked
  // afterwards, before any member is touched.
  QPointer<PlacesService> self(this);
  std::optional<PlacePinsAnswer> answer;
  try {
    V2QueryItems query;
    query.append({QString::fromLatin1("limit"), QString::fromLatin1("50")});
    const QVariant body = co_await api_.get(QString::fromLatin1("places/pins"), std::move(query));
    answer = PlacePins::read(body);
  } catch (const std::exception&) {
  }
  if (!self) co_return;
  if (answer)
    applyLoaded(std::move(answer->pins), answer->entryCount);
  else
    loadError_ = QStringLiteral("Check your connection and try again.");
  // Cleared once the result is stored, and announced last, because loadError also notifies through
  // loadingChanged.
  loading_ = false;
  emit loadingChanged();
}

void PlacesService::applyLoaded(std::vector<PlacePin> pins, int entryCount) {
  pins_ = std::move(pins);
  // count() reads the new pins_, so this must follow the move: 12 entries that yield 10 pins give
  // 2, and the result never drops below 0.
  skipped_ = std::max(0, entryCount - count());
  loadError_.clear();
  emit pinsChanged();
  const bool kept =
      !selectedId_.isEmpty() &&
      std::any_of(pins_.begin(), pins_.end(), [this](const PlacePin& p) { return p.id == selectedId_; });
  setSelected(kept ? selectedId_ : pins_.empty() ? QString() : pins_.front().id);
  // With a kept id setSelected returns early, yet the pin behind that id may have new values, so
  // the signal is sent here as well.
  emit selectionChanged();
  camera_.fit(coordinates());
}

// An unknown id changes nothing. Choosing the selected place again sends no signal but still
// focuses the camera on it.
void PlacesService::select(const QString& id) {
  const auto it = std::find_if(pins_.begin(), pins_.end(), [&id](const PlacePin& p) { return p.id == id; });
  if (it == pins_.end()) return;
  setSelected(id);
  camera_.focus(it->latitude, it->longitude);
}

void PlacesService::clearSelection() { setSelected({}); }

std::vector<GeoCoordinate> PlacesService::coordinates() const {
  std::vector<GeoCoordinate> coords;
  coords.reserve(pins_.size());
  for (const PlacePin& p : pins_) coords.push_back({p.latitude, p.longitude});
  return coords;
}

void PlacesService::fitAll() { camera_.fitAnimated(coordinates()); }

QString PlacesService::countText(int count) {
  return countedText(count, QStringLiteral("place"), QStringLiteral("places"));
}

void PlacesService::setSelected(const QString& id) {
  if (id == selectedId_) return;
  selectedId_ = id;
  emit selectionChanged();
}

}  // namespace mivo
