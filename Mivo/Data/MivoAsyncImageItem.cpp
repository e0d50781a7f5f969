/*
 * Loads, holds and paints one image for a Qt Quick item. Changes that affect the decode (URL,
 * loader, fill mode, source size, growth of the item) lead to reload, which answers from the
 * loader's cache or starts a coroutine. Results go through setPhase, which stores them, signals
 * and asks for a repaint. A generation counter, raised by each reload that gets past the
 * completeness check and by the destructor, lets a late result be recognised and dropped.
 */
#include "Data/MivoAsyncImageItem.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QtMath>
#include <cmath>
#include <variant>

#include "Data/FailureSentence.hpp"
#include "Data/OutsideWaits.hpp"

namespace mivo {

namespace {

using LoadResult = std::variant<QImage, QString>;

// Never throws: the image, or the text of the failure.
QCoro::Task<LoadResult> loadImage(QPointer<MivoImageLoader> loader, QUrl url, QSize bound,
                                  Qt::AspectRatioMode mode, OutsideWaits::Ref waits) {
  // The parameters are taken by value because the coroutine outlives the call that starts it.
  // Failures come back as text, so the continuation has one result type to look at.
  try {
    if (!loader) co_return LoadResult{QStringLiteral("No image loader.")};
    co_return LoadResult{co_await loader->image(std::move(url), bound, mode, std::move(waits))};
  } catch (const std::exception& error) {
    co_return LoadResult{failureSentence(error)};
  }
}

}  // namespace

MivoAsyncImageItem::MivoAsyncImageItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

// A load still waiting ends here, and its result changes nothing.
MivoAsyncImageItem::~MivoAsyncImageItem() {
  // Raised before the waits end, so a result delivered while they are ending already counts as
  // stale.
  ++generation_;
  endWaitsOf(*this);
}

void MivoAsyncImageItem::setUrl(const QUrl& url) {
  if (url == url_) return;
  url_ = url;
  Q_EMIT urlChanged();
  reload();
}

void MivoAsyncImageItem::setLoader(MivoImageLoader* loader) {
  if (loader == loader_) return;
  loader_ = loader;
  Q_EMIT loaderChanged();
  reload();
}

void MivoAsyncImageItem::setFillMode(FillMode mode) {
  if (mode == fillMode_) return;
  fillMode_ = mode;
  Q_EMIT fillModeChanged();
  reload();  // the decoded size follows the mode
}

void MivoAsyncImageItem::setSourceSize(const QSizeF& size) {
  // Negative sides become 0 and fractions round up before the comparison, so going from 99.2 to
  // 99.8 stays at 100 and neither signals nor reloads.
  const QSize pixels(qMax(0, qCeil(size.width())), qMax(0, qCeil(size.height())));
  if (pixels == sourceSize_) return;
  sourceSize_ = pixels;
  Q_EMIT sourceSizeChanged();
  reload();
}

QSize MivoAsyncImageItem::boundFor(const QSizeF& itemSize, qreal devicePixelRatio) {
  auto side = [&](qreal points) {
    const int pixels = int(std::ceil(points * devicePixelRatio));
    // Integer rounding up to a multiple of kStep: 100 points at ratio 1.5 is 150 pixels, (150 +
    // 63) / 64 is 3, so the side is 192. A side without extent stays 0.
    return pixels <= 0 ? 0 : (pixels + kStep - 1) / kStep * kStep;
  };
  return {side(itemSize.width()), side(itemSize.height())};
}

QSize MivoAsyncImageItem::wantedBound() const {
  if (hasSourceSize()) return sourceSize_;
  // Outside a window the application's ratio stands in, and 1.0 when there is no application
  // object.
  const qreal ratio =
      window() ? window()->effectiveDevicePixelRatio() : (qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
  return boundFor(size(), ratio);
}

Qt::AspectRatioMode MivoAsyncImageItem::aspectMode() const {
  switch (fillMode_) {
    case FillMode::Stretch:
      return Qt::IgnoreAspectRatio;
    case FillMode::Fit:
      return Qt::KeepAspectRatio;
    case FillMode::Fill:
      return Qt::KeepAspectRatioByExpanding;
  }
  return Qt::KeepAspectRatio;
}

void MivoAsyncImageItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  // An explicit source size does not depend on the geometry, and before completion
  // componentComplete does the loading.
  if (hasSourceSize() || url_.isEmpty() || !isComponentComplete()) return;
  // Only growing past the decoded bound decodes again; a smaller item draws the image scaled.
  const QSize wanted = wantedBound();
  // One side outgrowing the bound is enough. With 192 decoded, 190 device pixels still want 192,
  // but 193 want 256 and reload.
  if (wanted.width() > loadedBound_.width() || wanted.height() > loadedBound_.height()) reload();
}

void MivoAsyncImageItem::setRadius(qreal radius) {
  if (qFuzzyCompare(radius, radius_)) return;
  radius_ = radius;
  Q_EMIT radiusChanged();
  // The radius only shapes the clip in paint, so a repaint does without a new decode.
  update();
}

void MivoAsyncImageItem::componentComplete() {
  QQuickPaintedItem::componentComplete();
  reload();
}

void MivoAsyncImageItem::reload() {
  // Properties set while QML builds the item start nothing; componentComplete then loads once with
  // their final values.
  if (!isComponentComplete()) return;
  // Raised ahead of the early returns, so clearing the URL or hitting the cache also makes an
  // earlier load stale.
  const quint64 generation = ++generation_;
  const QSize bound = wantedBound();
  // Must be read before loadedURL_ is overwritten on the next line, or it would always be true.
  const bool sameURL = url_ == loadedURL_;
  loadedURL_ = url_;
  loadedBound_ = bound;
  if (url_.isEmpty() || !loader_ || (bound.width() <= 0 && bound.height() <= 0)) {
    setPhase(Phase::Empty, {}, {});  // without a size: loads once the item has one
    return;
  }
  const Qt::AspectRatioMode mode = aspectMode();
  if (auto cached = loader_->cachedImage(url_, bound, mode)) {
    setPhase(Phase::Success, std::move(*cached), {});
    return;
  }
  // A larger decode of the image shown keeps it on screen until the new one arrives.
  if (!sameURL || phase_ != Phase::Success) setPhase(Phase::Empty, {}, {});
  // The generation is captured by value, so the continuation compares the number it started with
  // against the current one.
  QCoro::connect(loadImage(loader_, url_, bound, mode, waitsOf(*this)), this,
                 [this, generation](const LoadResult& result) {
                   if (generation != generation_) return;  // left behind by a newer URL
                   if (const auto* image = std::get_if<QImage>(&result)) {
                     setPhase(Phase::Success, *image, {});
                   } else {
                     setPhase(Phase::Failure, {}, std::get<QString>(result));
                   }
                 });
}

void MivoAsyncImageItem::setPhase(Phase phase, QImage image, QString errorText) {
  // Compared before the members are overwritten. cacheKey tells whether the image data is shared,
  // without comparing pixels.
  const bool changed = phase != phase_ || image.cacheKey() != image_.cacheKey() || errorText != errorText_;
  phase_ = phase;
  image_ = std::move(image);
  errorText_ = std::move(errorText);
  if (!changed) return;
  // Emitted once phase, image and error text are all stored, since this one signal announces all
  // three and handlers may read them together.
  Q_EMIT phaseChanged();
  update();
}

QRectF MivoAsyncImageItem::targetRect(const QSizeF& imageSize, const QRectF& bounds, FillMode mode) {
  if (mode == FillMode::Stretch || imageSize.isEmpty()) return bounds;
  // A 200×100 image in 100×100 bounds becomes 100×50 at y 25 with Fit, and 200×100 at x -50 with
  // Fill.
  const QSizeF scaled = imageSize.scaled(
      bounds.size(), mode == FillMode::Fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
  QRectF target(QPointF(), scaled);
  target.moveCenter(bounds.center());
  return target;
}

void MivoAsyncImageItem::paint(QPainter* painter) {
  if (phase_ != Phase::Success || image_.isNull()) return;
  const QRectF bounds = boundingRect();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(bounds, radius_, radius_);
  // The clip also cuts off what Fill draws beyond the bounds, so it is needed even with a radius
  // of 0.
  painter->setClipPath(clip);
  painter->drawImage(targetRect(image_.size(), bounds, fillMode_), image_);
}

}  // namespace mivo
