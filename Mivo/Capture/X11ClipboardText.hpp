// The text of the X clipboard (the CLIPBOARD selection) read up to a bound, over an X connection
// of its own: the owner is asked for UTF-8 text (UTF8_STRING, then text/plain;charset=utf-8), or
// Latin-1 (STRING) when it offers no UTF-8; the size of its answer is read first and the answer
// itself only when within the bound. An incremental (INCR) answer is given up at once when its
// announced size passes the bound, and otherwise read piece by piece until it does. So a clipboard
// of any size costs at most the bound. Any thread; blocks for at most the time limit. Never ask
// it while this process owns the clipboard: its own owner answers on the main thread.
#pragma once

#include <chrono>

#include "Capture/ClipboardTextRead.hpp"

namespace mivo {

// The clipboard's text when its encoded form has at most `maximumBytes` bytes.
ClipboardTextRead readX11ClipboardText(qsizetype maximumBytes,
                                       std::chrono::milliseconds timeLimit = std::chrono::milliseconds(2000));

}  // namespace mivo
