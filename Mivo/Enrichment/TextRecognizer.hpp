// TextRecognizer: the text visible in an image, read on this computer. Blocking; any thread may own
// an instance, one call at a time per instance.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mivo {

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // `rgb` holds width × height pixels of three bytes each, rows `stride` bytes apart. The lines
  // read, joined with line feeds and trimmed; empty when nothing is read or recognition fails.
  virtual QString recognize(const QByteArray& rgb, int width, int height, int stride) = 0;
  // The recognised lines of an encoded image (JPEG, PNG, WebP, HEIF), trimmed of spaces and tabs
  // with lines of one character dropped; none when it cannot be read.
  virtual QStringList recognizeLines(const QByteArray& imageBytes) = 0;
};

}  // namespace mivo
