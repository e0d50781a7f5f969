/*
 * Every setter stores its value and ends in one place, which compares the task key with that of
 * the last run and starts a new resolve only when they differ. Each run takes a new generation
 * number, and an answer is published only while its number is still the current one. During QML
 * creation the runs are held back until the component is complete, so the first values start one
 * resolve together.
 */
#include "Data/V2BookmarkVariantImageModel.hpp"

#include <QHash>

#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"

namespace mivo {

namespace {

// Never throws: the resolver fails only as stopped (none then), and a missing resolver gives the
// fallback.
QCoro::Task<std::optional<QUrl>> resolve(QPointer<V2MediaReadURLResolver> resolver, QString id,
                                         std::optional<V2MediaVariant> variant, std::optional<QUrl> fallback,
                                         OutsideWaits::Ref waits) {
  if (!resolver) co_return fallback;
  try {
    co_return co_await resolver->readURL(std::move(id), variant, std::move(fallback), std::move(waits));
  } catch (const ServiceClosed&) {
    co_return std::nullopt;
  }
}

std::optional<QUrl> optionalURL(const QUrl& url) {
  // An empty QUrl means no fallback, which the resolver is told as none rather than as an empty
  // address.
  if (url.isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

V2BookmarkVariantImageModel::V2BookmarkVariantImageModel(QObject* parent) : QObject(parent) {}

// A resolve still waiting ends here, and its answer changes nothing.
V2BookmarkVariantImageModel::~V2BookmarkVariantImageModel() {
  // Counted up before the waits end, so an answer set free by ending them already finds itself
  // outdated.
  ++generation_;
  endWaitsOf(*this);
}

void V2BookmarkVariantImageModel::setResolver(V2MediaReadURLResolver* resolver) {
  if (resolver == resolver_) return;
  resolver_ = resolver;
  // The key does not name the resolver; left in place, it would match and the new resolver would
  // never be asked.
  runningKey_.clear();  // a new resolver answers anew
  inputsMaybeChanged();
}

void V2BookmarkVariantImageModel::setMediaObjectId(const QString& id) {
  if (id == mediaObjectId_) return;
  mediaObjectId_ = id;
  inputsMaybeChanged();
}

void V2BookmarkVariantImageModel::setFallbackURL(const QUrl& url) {
  if (url == fallbackURL_) return;
  fallbackURL_ = url;
  inputsMaybeChanged();
}

void V2BookmarkVariantImageModel::setTargetWidth(qreal width) {
  // The comparison is relative: rounding noise is ignored, but against the initial 0 every other
  // width is a change.
  if (qFuzzyCompare(width, width_)) return;
  width_ = width;
  inputsMaybeChanged();
}

void V2BookmarkVariantImageModel::setTargetHeight(qreal height) {
  if (qFuzzyCompare(height, height_)) return;
  height_ = height;
  inputsMaybeChanged();
}

void V2BookmarkVariantImageModel::setDisplayScale(qreal scale) {
  if (qFuzzyCompare(scale, scale_)) return;
  scale_ = scale;
  inputsMaybeChanged();
}

QString V2BookmarkVariantImageModel::variant() const {
  return variantName(mediaVariantForDisplay(width_, height_, scale_));
}

QString V2BookmarkVariantImageModel::taskKey() const {
  const QString id = mediaObjectId_.isEmpty() ? QStringLiteral("external") : mediaObjectId_;
  const QString fallback =
      fallbackURL_.isEmpty() ? QStringLiteral("missing") : fallbackURL_.toString(QUrl::FullyEncoded);
  // Holds the variant rather than the size, so resizing within one variant keeps the key and the
  // loaded image.
  return id + QLatin1Char('|') + variant() + QLatin1Char('|') + fallback;
}

void V2BookmarkVariantImageModel::componentComplete() {
  complete_ = true;
  inputsMaybeChanged();
}

void V2BookmarkVariantImageModel::inputsMaybeChanged() {
  // Sent before the checks, since bindings need the new values even when no resolve starts.
  Q_EMIT inputsChanged();
  if (!complete_) return;
  const QString key = taskKey();
  if (key == runningKey_) return;
  runningKey_ = key;
  const quint64 generation = ++generation_;
  // The generation has already moved on, so a resolve still running for the former id cannot
  // overwrite the fallback.
  if (mediaObjectId_.isEmpty()) {
    setResolvedURL(fallbackURL_);
    return;
  }
  setResolvedURL({});
  auto task = resolve(resolver_, mediaObjectId_, mediaVariantForDisplay(width_, height_, scale_),
                      optionalURL(fallbackURL_), waitsOf(*this));
  QCoro::connect(std::move(task), this, [this, generation](const std::optional<QUrl>& url) {
    if (generation != generation_) return;  // answer for an older key
    setResolvedURL(url.value_or(QUrl()));
  });
}

void V2BookmarkVariantImageModel::setResolvedURL(const QUrl& url) {
  if (url == resolvedURL_) return;
  resolvedURL_ = url;
  Q_EMIT resolvedURLChanged();
}

}  // namespace mivo
