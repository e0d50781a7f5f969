// TesseractTextRecognizer: TextRecognizer over libtesseract with the installed English model
// (tesseract-ocr-eng), one engine per instance made on first use. One thread at a time.
#pragma once

#include <memory>

#include "Platform/TextRecognizer.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace mivo {

class TesseractTextRecognizer final : public TextRecognizer {
 public:
  TesseractTextRecognizer();
  ~TesseractTextRecognizer() override;
  QStringList recognizeLines(const QByteArray& imageBytes) override;

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  bool failed_ = false;
};

}  // namespace mivo
