// TextRecognizer: the text visible in an image, read on this computer. Blocking; any thread, one
// call at a time per instance.
#pragma once

#include <QByteArray>
#include <QString>

namespace mivo {

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // `rgb` holds width × height pixels of three bytes each, rows `stride` bytes apart. The lines
  // read, joined with line feeds and trimmed; empty when nothing is read or recognition fails.
  virtual QString recognize(const QByteArray& rgb, int width, int height, int stride) = 0;
};

}  // namespace mivo
