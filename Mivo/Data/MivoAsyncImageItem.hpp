// MivoAsyncImageItem: the Qt Quick item that shows the image at a URL through MivoImageLoader.
// Its phase is empty while there is no URL or the load runs, success once the image is there
// (at once when the loader's memory cache holds it) and failure when the load fails; a load
// that its item left behind (another URL, or the item went away) changes nothing, and one waiting
// ends with the item. It reloads
// whenever its URL changes and paints the image stretched, fitted or cropped into its bounds,
// clipped to rounded corners. The image is decoded at `sourceSize` when one is set, else at the
// item's size in device pixels (rounded up to a step, so small changes decode nothing anew),
// and decoded again only when the item grows past it; an item without a size loads nothing yet.
// Main thread (a QML item).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>

#include "Data/MivoImageLoader.hpp"

namespace mivo {

class MivoAsyncImageItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(mivo::MivoImageLoader* loader READ loader WRITE setLoader NOTIFY loaderChanged)
  Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  Q_PROPERTY(QSizeF sourceSize READ sourceSize WRITE setSourceSize NOTIFY sourceSizeChanged)
  Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY phaseChanged)
  Q_PROPERTY(QSize imageSize READ imageSize NOTIFY phaseChanged)

 public:
  enum class Phase { Empty, Success, Failure };
  Q_ENUM(Phase)
  enum class FillMode { Stretch, Fit, Fill };
  Q_ENUM(FillMode)

  explicit MivoAsyncImageItem(QQuickItem* parent = nullptr);
  ~MivoAsyncImageItem() override;

  QUrl url() const { return url_; }
  void setUrl(const QUrl& url);
  MivoImageLoader* loader() const { return loader_; }
  void setLoader(MivoImageLoader* loader);
  FillMode fillMode() const { return fillMode_; }
  void setFillMode(FillMode mode);
  qreal radius() const { return radius_; }
  void setRadius(qreal radius);
  // In pixels; a side of 0 follows the other side's scale, and 0×0 is the item's own size.
  QSizeF sourceSize() const { return sourceSize_; }
  void setSourceSize(const QSizeF& size);
  Phase phase() const { return phase_; }
  QString errorText() const { return errorText_; }
  QSize imageSize() const { return image_.size(); }

  void componentComplete() override;
  void paint(QPainter* painter) override;
  // The decode bound for the item's own size: each side in device pixels, rounded up to kStep.
  static QSize boundFor(const QSizeF& itemSize, qreal devicePixelRatio);
  static constexpr int kStep = 64;
  // Where an image of `imageSize` lands inside `bounds` for the fill mode.
  static QRectF targetRect(const QSizeF& imageSize, const QRectF& bounds, FillMode mode);

 Q_SIGNALS:
  void urlChanged();
  void loaderChanged();
  void fillModeChanged();
  void radiusChanged();
  void sourceSizeChanged();
  void phaseChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void reload();
  bool hasSourceSize() const { return sourceSize_.width() > 0 || sourceSize_.height() > 0; }
  QSize wantedBound() const;
  Qt::AspectRatioMode aspectMode() const;
  void setPhase(Phase phase, QImage image, QString errorText);

  QUrl url_;
  QPointer<MivoImageLoader> loader_;
  FillMode fillMode_ = FillMode::Fill;
  qreal radius_ = 0;
  QSize sourceSize_;
  QUrl loadedURL_;     // the URL of the image shown or loading
  QSize loadedBound_;  // and its decode bound
  Phase phase_ = Phase::Empty;
  QImage image_;
  QString errorText_;
  quint64 generation_ = 0;  // the load whose result may still change the phase
};

}  // namespace mivo
