// TesseractTextRecognizer: TextRecognizer over libtesseract with the installed English model
// (tesseract-ocr-eng), one engine per instance made on first use. Blocking; any thread, one call
// at a time (guarded by a mutex).
#pragma once

#include <memory>
#include <mutex>

#include "Enrichment/TextRecognizer.hpp"
#include "mivo_base/mutex.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace mivo {

class TesseractTextRecognizer final : public TextRecognizer {
 public:
  TesseractTextRecognizer();
  ~TesseractTextRecognizer() override;
  QString recognize(const QByteArray& rgb, int width, int height, int stride) override;
  QStringList recognizeLines(const QByteArray& imageBytes) override;

 private:
  // The engine, made on first use; null when it cannot start (no model installed).
  tesseract::TessBaseAPI* engine() REQUIRES(mutex_);
  // The text of the image set on the engine, then cleared from it.
  QStringList readLines() REQUIRES(mutex_);

  mivo_base::Mutex mutex_;
  std::unique_ptr<tesseract::TessBaseAPI> api_ GUARDED_BY(mutex_);
  bool failed_ GUARDED_BY(mutex_) = false;
};

}  // namespace mivo
