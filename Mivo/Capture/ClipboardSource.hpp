// ClipboardSource: the system clipboard as the clipboard watcher polls it: a count that moves
// with every change, the plain text it holds up to a length (a longer text is not read), and
// whether this application put it there. Main thread only.
#pragma once

#include <QString>
#include <optional>

namespace mivo {

class ClipboardSource {
 public:
  virtual ~ClipboardSource() = default;
  virtual quint64 changeCount() const = 0;
  // The plain text on the clipboard when it is at most `longest` characters long; none when it
  // holds no text (an image, files, nothing) or a longer one, which is not read past the bound.
  virtual std::optional<QString> text(qsizetype longest) const = 0;
  // True when the current contents were copied in this application.
  virtual bool copiedHere() const = 0;
};

}  // namespace mivo
