// The text of the Wayland clipboard (the seat's selection) read up to a bound over the
// application's own Wayland connection, on an event queue of its own: the selection's offer is
// asked for UTF-8 text (text/plain;charset=utf-8, then UTF8_STRING, then plain text) and the pipe
// it answers through is read only up to the bound, then closed. So a clipboard of any size costs
// at most the bound. The compositor shows the selection only to a client with keyboard focus:
// without it there is no text. Main thread (the connection is the QGuiApplication's, on the
// wayland platform); blocks for at most the time limit. Never ask it while this process owns the
// clipboard: its own source answers on the main thread.
#pragma once

#include <chrono>

#include "Capture/ClipboardTextRead.hpp"

namespace mivo {

// The clipboard's text when its encoded form has at most `maximumBytes` bytes.
ClipboardTextRead readWaylandClipboardText(
    qsizetype maximumBytes, std::chrono::milliseconds timeLimit = std::chrono::milliseconds(2000));

}  // namespace mivo
