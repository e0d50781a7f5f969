// TextRecognizer: the lines of text in one still image, in reading order (tesseract's English
// model, the most accurate engine). Blocking; one serial queue of the ingestion calls it, and any
// thread may own an instance.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace mivo {

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The recognised lines of an encoded image (JPEG, PNG, WebP, HEIF), trimmed of spaces and tabs
  // with lines of one character dropped; none when it cannot be read.
  virtual QStringList recognizeLines(const QByteArray& imageBytes) = 0;
};

}  // namespace mivo
