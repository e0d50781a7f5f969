// PaintedVideoOutput: a video output for windows drawn by Qt Quick's software renderer, where
// VideoOutput draws nothing. A MediaPlayer given this item as its videoOutput plays into its sink
// (found through videoSink(), as for VideoOutput); the item shows the newest frame fitted into its
// bounds, centred, and skips frames that arrive faster than the window draws them.
// Main thread (a QML item); the sink may be fed from the player's threads.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QQuickPaintedItem>
#include <QVideoFrame>
#include <QVideoSink>

namespace mivo {

class PaintedVideoOutput : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)

 public:
  explicit PaintedVideoOutput(QQuickItem* parent = nullptr);

  Q_INVOKABLE QVideoSink* videoSink() { return &sink_; }
  // The size of the frame on show, in pixels; empty before the first one.
  QSize frameSize() const { return image_.size(); }

  void paint(QPainter* painter) override;

 signals:
  void frameSizeChanged();

 private:
  void showNewestFrame();

  QVideoSink sink_;
  QVideoFrame shown_;
  QImage image_;
};

}  // namespace mivo
