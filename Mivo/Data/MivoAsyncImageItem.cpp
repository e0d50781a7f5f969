#include "Data/MivoAsyncImageItem.hpp"

#include <QPainter>
#include <QPainterPath>
#include <variant>

namespace mivo {

namespace {

using LoadResult = std::variant<QImage, QString>;

// Never throws: the image, or the text of the failure.
QCoro::Task<LoadResult> loadImage(QPointer<MivoImageLoader> loader, QUrl url) {
  try {
    if (!loader) co_return LoadResult{QStringLiteral("No image loader.")};
    co_return LoadResult{co_await loader->image(std::move(url))};
  } catch (const std::exception& error) {
    co_return LoadResult{QString::fromUtf8(error.what())};
  }
}

}  // namespace

MivoAsyncImageItem::MivoAsyncImageItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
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
  update();
}

void MivoAsyncImageItem::setRadius(qreal radius) {
  if (qFuzzyCompare(radius, radius_)) return;
  radius_ = radius;
  Q_EMIT radiusChanged();
  update();
}

void MivoAsyncImageItem::componentComplete() {
  QQuickPaintedItem::componentComplete();
  reload();
}

void MivoAsyncImageItem::reload() {
  if (!isComponentComplete()) return;
  const quint64 generation = ++generation_;
  if (url_.isEmpty() || !loader_) {
    setPhase(Phase::Empty, {}, {});
    return;
  }
  if (auto cached = loader_->cachedImage(url_)) {
    setPhase(Phase::Success, std::move(*cached), {});
    return;
  }
  setPhase(Phase::Empty, {}, {});
  QCoro::connect(loadImage(loader_, url_), this, [this, generation](const LoadResult& result) {
    if (generation != generation_) return;  // left behind by a newer URL
    if (const auto* image = std::get_if<QImage>(&result)) {
      setPhase(Phase::Success, *image, {});
    } else {
      setPhase(Phase::Failure, {}, std::get<QString>(result));
    }
  });
}

void MivoAsyncImageItem::setPhase(Phase phase, QImage image, QString errorText) {
  const bool changed = phase != phase_ || image.cacheKey() != image_.cacheKey() || errorText != errorText_;
  phase_ = phase;
  image_ = std::move(image);
  errorText_ = std::move(errorText);
  if (!changed) return;
  Q_EMIT phaseChanged();
  update();
}

QRectF MivoAsyncImageItem::targetRect(const QSizeF& imageSize, const QRectF& bounds, FillMode mode) {
  if (mode == FillMode::Stretch || imageSize.isEmpty()) return bounds;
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
  painter->setClipPath(clip);
  painter->drawImage(targetRect(image_.size(), bounds, fillMode_), image_);
}

}  // namespace mivo
