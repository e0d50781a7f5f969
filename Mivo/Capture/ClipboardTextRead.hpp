// The clipboard's text as a bounded read of another program's clipboard answers it. Any thread.
#pragma once

#include <QString>

namespace mivo {

struct ClipboardTextRead {
  enum class Kind {
    text,     // `text` holds it
    tooLong,  // more bytes than the bound; not read
    noText,   // empty clipboard, or no text form offered
    failed,   // no connection to the window system, or the owner did not answer in time
  };
  Kind kind = Kind::noText;
  QString text;
};

}  // namespace mivo
