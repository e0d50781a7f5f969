// TesseractTextRecognizer: TextRecognizer over libtesseract with the installed English model
// (tesseract-ocr-eng), one engine per instance made on first use. Blocking; any thread, one call
// at a time (guarded by a mutex).
#pragma once

#include <memory>
#include <mutex>

#include "Platform/TextRecognizer.hpp"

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
  tesseract::TessBaseAPI* engine();
  // The text of the image set on the engine, then cleared from it.
  QStringList readLines();

  std::mutex mutex_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  bool failed_ = false;
};

}  // namespace mivo
