#include "Platform/TesseractTextRecognizer.hpp"

#include <tesseract/baseapi.h>

#include <QStringList>

namespace mivo {

TesseractTextRecognizer::TesseractTextRecognizer() = default;

TesseractTextRecognizer::~TesseractTextRecognizer() {
  if (api_) api_->End();
}

QString TesseractTextRecognizer::recognize(const QByteArray& rgb, int width, int height, int stride) {
  const std::lock_guard lock(mutex_);
  if (failed_ || width < 1 || height < 1 || rgb.size() < static_cast<qsizetype>(stride) * height) return {};
  if (!loaded_) {
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    if (api_->Init(nullptr, "eng") != 0) {
      failed_ = true;
      api_.reset();
      return {};
    }
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    loaded_ = true;
  }
  api_->SetImage(reinterpret_cast<const unsigned char*>(rgb.constData()), width, height, 3, stride);
  std::unique_ptr<char[]> text(api_->GetUTF8Text());
  api_->Clear();
  if (!text) return {};
  QStringList lines;
  for (const QString& line : QString::fromUtf8(text.get()).split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) lines << line.trimmed();
  return lines.join(QLatin1Char('\n')).trimmed();
}

}  // namespace mivo
