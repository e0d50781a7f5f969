#include "Picks/PlacesService.hpp"

#include <QPointer>
#include <QVariantMap>
#include <algorithm>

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

PlacesService::PlacesService(V2DynamicAPI& api, QString tileUrlTemplate, QObject* parent)
    : QObject(parent), api_(api), tileUrlTemplate_(std::move(tileUrlTemplate)) {}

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

void PlacesService::load() { auto task = loadTask(); }

QCoro::Task<void> PlacesService::loadTask() {
  if (loading_) co_return;
  loading_ = true;
  loadError_.clear();
  emit loadingChanged();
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
  loading_ = false;
  emit loadingChanged();
}

void PlacesService::applyLoaded(std::vector<PlacePin> pins, int entryCount) {
  pins_ = std::move(pins);
  skipped_ = std::max(0, entryCount - count());
  loadError_.clear();
  emit pinsChanged();
  const bool kept =
      !selectedId_.isEmpty() &&
      std::any_of(pins_.begin(), pins_.end(), [this](const PlacePin& p) { return p.id == selectedId_; });
  setSelected(kept ? selectedId_ : pins_.empty() ? QString() : pins_.front().id);
  emit selectionChanged();
  fitAll();
}

void PlacesService::select(const QString& id) {
  const auto it = std::find_if(pins_.begin(), pins_.end(), [&id](const PlacePin& p) { return p.id == id; });
  if (it == pins_.end()) return;
  setSelected(id);
  camera_.focus(it->latitude, it->longitude);
}

void PlacesService::clearSelection() { setSelected({}); }

void PlacesService::fitAll() {
  std::vector<GeoCoordinate> coords;
  coords.reserve(pins_.size());
  for (const PlacePin& p : pins_) coords.push_back({p.latitude, p.longitude});
  camera_.fit(coords);
}

QString PlacesService::countText(int count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" place") : QStringLiteral(" places"));
}

void PlacesService::setSelected(const QString& id) {
  if (id == selectedId_) return;
  selectedId_ = id;
  emit selectionChanged();
}

}  // namespace mivo
