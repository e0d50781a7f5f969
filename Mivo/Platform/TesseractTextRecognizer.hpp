// TesseractTextRecognizer: TextRecognizer over tesseract with its English model, loaded once per
// instance on first use. Blocking; one call at a time (guarded by a mutex); any thread.
#pragma once

#include <memory>
#include <mutex>

#include "Platform/TextRecognizer.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace mivo {

class TesseractTextRecognizer : public TextRecognizer {
 public:
  TesseractTextRecognizer();
  ~TesseractTextRecognizer() override;
  QString recognize(const QByteArray& rgb, int width, int height, int stride) override;

 private:
  std::mutex mutex_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  bool loaded_ = false;
  bool failed_ = false;
};

}  // namespace mivo
