// VipsImages: thumbnails and image analysis over libvips. A thumbnail is the image turned upright
// by its orientation tag, at most 1280 pixels on its longest side (never enlarged), JPEG at
// quality 85, with the average colour of a 64-pixel copy (transparent parts count as black). The
// analysis keeps the stored size and reads the visible text with the text recognizer. Images over
// 10 MiB are refused before decoding; web images come through the address-checked fetch. Main
// thread; decoding and recognition run on the pool, and a recognition under way keeps the
// recognizer it was handed until it ends, whoever else lets go of it first.
#pragma once

#include <QThreadPool>
#include <memory>

#include "Enrichment/CheckedWebFetch.hpp"
#include "Enrichment/EnrichmentPipeline.hpp"
#include "Enrichment/TextRecognizer.hpp"

namespace mivo {

inline constexpr qint64 kLargestImageBytes = 10485760;

// Pure and blocking; any thread. Throw SelfHostEnrichmentError.
SelfHostPreparedThumbnail prepareThumbnailData(const QByteArray& bytes);
std::optional<SelfHostImageAnalysis> analyzeImageData(const QByteArray& bytes, TextRecognizer* recognizer);

class VipsImages : public EnrichmentImages {
 public:
  VipsImages(QThreadPool& pool, CheckedWebFetch& web, std::shared_ptr<TextRecognizer> recognizer);

  QCoro::Task<SelfHostPreparedThumbnail> thumbnailFromURL(QUrl url) override;
  QCoro::Task<SelfHostPreparedThumbnail> thumbnailFromFile(QString path) override;
  QCoro::Task<SelfHostPreparedThumbnail> thumbnailFromData(QByteArray bytes) override;
  QCoro::Task<std::optional<SelfHostImageAnalysis>> analyze(QByteArray bytes) override;

 private:
  QThreadPool& pool_;
  CheckedWebFetch& web_;
  std::shared_ptr<TextRecognizer> recognizer_;
};

}  // namespace mivo
