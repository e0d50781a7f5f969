#include "Enrichment/TesseractTextRecognizer.hpp"

#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include "Data/TrimBlanks.hpp"
#include "Enrichment/ImageCodec.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

// Tesseract runs each text line through OpenMP teams of a fixed size that spin at every step; on
// a machine whose cores are busy, that turns seconds of reading into minutes. Dynamic teams let
// the runtime size them by the idle cores. The setting belongs to the calling thread, so it is
// made before each reading; a tesseract built without OpenMP has no such runtime to ask.
void sizeTeamsByIdleCores() {
  using SetDynamic = void (*)(int);
  static const auto setDynamic = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
  if (setDynamic) setDynamic(1);
}

}  // namespace

TesseractTextRecognizer::TesseractTextRecognizer() = default;

TesseractTextRecognizer::~TesseractTextRecognizer() {
  if (api_) api_->End();
}

tesseract::TessBaseAPI* TesseractTextRecognizer::engine() {
  if (failed_) return nullptr;
  if (!api_) {
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    if (api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
      api_.reset();
      failed_ = true;
      return nullptr;
    }
    api_->SetPageSegMode(tesseract::PSM_AUTO);
  }
  return api_.get();
}

QStringList TesseractTextRecognizer::readLines() {
  std::unique_ptr<char[]> text(api_->GetUTF8Text());
  api_->Clear();
  if (!text) return {};
  QStringList lines;
  for (const QString& raw : QString::fromUtf8(text.get()).split(u'\n')) {
    const QString line = trimBlanksAndTabs(raw);
    if (!line.isEmpty()) lines.append(line);
  }
  return lines;
}

QString TesseractTextRecognizer::recognize(const QByteArray& rgb, int width, int height, int stride) {
  const mivo_base::MutexLock lock(mutex_);
  if (width < 1 || height < 1 || rgb.size() < static_cast<qsizetype>(stride) * height) return {};
  auto* api = engine();
  if (!api) return {};
  sizeTeamsByIdleCores();
  api->SetImage(reinterpret_cast<const unsigned char*>(rgb.constData()), width, height, 3, stride);
  QStringList lines = readLines();
  for (QString& line : lines) line = line.trimmed();
  lines.removeAll(QString());
  return lines.join(u'\n').trimmed();
}

QStringList TesseractTextRecognizer::recognizeLines(const QByteArray& imageBytes) {
  const mivo_base::MutexLock lock(mutex_);
  auto* api = engine();
  if (!api) return {};
  const auto image = imagecodec::greyPixels(imageBytes);
  if (!image || image->width <= 0 || image->height <= 0) return {};
  sizeTeamsByIdleCores();
  api->SetImage(reinterpret_cast<const unsigned char*>(image->pixels.constData()), image->width,
                image->height, 1, image->width);
  QStringList lines = readLines();
  lines.erase(
      std::remove_if(lines.begin(), lines.end(), [](const QString& line) { return line.size() <= 1; }),
      lines.end());
  return lines;
}

}  // namespace mivo
