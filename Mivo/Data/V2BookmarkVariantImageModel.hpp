// V2BookmarkVariantImageModel: what a save's thumbnail loads. From a media object id, a
// fallback URL, the size on screen and the screen scale it picks the media variant, asks the
// media read-URL resolver for a signed URL and publishes it as resolvedURL (the fallback URL
// itself when there is no media object). A change of the task key (media object, variant or
// fallback) clears the URL and resolves anew; an answer for an older key is dropped, and a
// resolve still waiting ends with the model.
// Main thread (a QML object).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <optional>

#include "Data/V2MediaReadURLResolver.hpp"

namespace mivo {

class V2BookmarkVariantImageModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(mivo::V2MediaReadURLResolver* resolver READ resolver WRITE setResolver NOTIFY inputsChanged)
  Q_PROPERTY(QString mediaObjectId READ mediaObjectId WRITE setMediaObjectId NOTIFY inputsChanged)
  Q_PROPERTY(QUrl fallbackURL READ fallbackURL WRITE setFallbackURL NOTIFY inputsChanged)
  Q_PROPERTY(qreal targetWidth READ targetWidth WRITE setTargetWidth NOTIFY inputsChanged)
  Q_PROPERTY(qreal targetHeight READ targetHeight WRITE setTargetHeight NOTIFY inputsChanged)
  Q_PROPERTY(qreal displayScale READ displayScale WRITE setDisplayScale NOTIFY inputsChanged)
  Q_PROPERTY(QString taskKey READ taskKey NOTIFY inputsChanged)
  Q_PROPERTY(QUrl resolvedURL READ resolvedURL NOTIFY resolvedURLChanged)

 public:
  explicit V2BookmarkVariantImageModel(QObject* parent = nullptr);
  ~V2BookmarkVariantImageModel() override;

  V2MediaReadURLResolver* resolver() const { return resolver_; }
  void setResolver(V2MediaReadURLResolver* resolver);
  QString mediaObjectId() const { return mediaObjectId_; }
  void setMediaObjectId(const QString& id);
  QUrl fallbackURL() const { return fallbackURL_; }
  void setFallbackURL(const QUrl& url);
  qreal targetWidth() const { return width_; }
  void setTargetWidth(qreal width);
  qreal targetHeight() const { return height_; }
  void setTargetHeight(qreal height);
  qreal displayScale() const { return scale_; }
  void setDisplayScale(qreal scale);

  QString taskKey() const;
  QUrl resolvedURL() const { return resolvedURL_; }
  QString variant() const;

  void classBegin() override { complete_ = false; }
  void componentComplete() override;

 Q_SIGNALS:
  void inputsChanged();
  void resolvedURLChanged();

 private:
  // Restarts the resolution when the task key changed.
  void inputsMaybeChanged();
  void setResolvedURL(const QUrl& url);

  QPointer<V2MediaReadURLResolver> resolver_;
  QString mediaObjectId_;
  QUrl fallbackURL_;
  qreal width_ = 0, height_ = 0, scale_ = 1;
  QUrl resolvedURL_;
  QString runningKey_;
  quint64 generation_ = 0;
  bool complete_ = true;  // false while QML still sets the first values
};

}  // namespace mivo
