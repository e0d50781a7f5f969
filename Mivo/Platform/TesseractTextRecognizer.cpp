/*
 * Decodes an encoded image to grey pixels, passes them to a Tesseract engine that is kept between
 * calls, and splits the returned text into trimmed lines. The engine's state lives in the
 * instance, so calls on one instance must not overlap.
 */
#include "Platform/TesseractTextRecognizer.hpp"

#include <tesseract/baseapi.h>

#include <memory>

#include "Platform/ImageCodec.hpp"

namespace mivo {

namespace {

// For " a\t" start stops at 1 and end at 2, leaving "a"; an all-blank text makes them meet and
// gives an empty string.
QString trimBlanksAndTabs(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
  while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.mid(start, end - start);
}

}  // namespace

TesseractTextRecognizer::TesseractTextRecognizer() = default;
TesseractTextRecognizer::~TesseractTextRecognizer() {
  if (api_) api_->End();
}

QStringList TesseractTextRecognizer::recognizeLines(const QByteArray& imageBytes) {
  // A failed model load is remembered, so later calls return at once instead of loading again.
  if (failed_) return {};
  if (!api_) {
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    if (api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
      api_.reset();
      failed_ = true;
      return {};
    }
    api_->SetPageSegMode(tesseract::PSM_AUTO);
  }
  const auto image = imagecodec::greyPixels(imageBytes);
  if (!image || image->width <= 0 || image->height <= 0) return {};
  // One byte per pixel and width bytes per row: the rows must be packed without padding.
  api_->SetImage(reinterpret_cast<const unsigned char*>(image->pixels.constData()), image->width,
                 image->height, 1, image->width);
  std::unique_ptr<char[]> text(api_->GetUTF8Text());
  // Drops the image and its results but keeps the loaded model; the text must be fetched before
  // this.
  api_->Clear();
  if (!text) return {};
  QStringList lines;
  for (const QString& raw : QString::fromUtf8(text.get()).split(u'\n')) {
    const QString line = trimBlanksAndTabs(raw);
    // Also drops empty lines, such as the one after the final newline.
    if (line.size() > 1) lines.append(line);
  }
  return lines;
}

}  // namespace mivo
