// The application's one log channel. Every message of the process (the application's logging
// categories, Qt's and QML's own) becomes one line on standard error,
// "<category> [<level>] <text>", so QT_LOGGING_RULES filters them all and standard output carries
// only what a command line asked for. A message never spans lines: its line breaks and other
// control characters are written escaped. `installConsoleLog` is called once, by the process's
// main function on its main thread, before anything logs; messages may then come from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace mivo {

// The console's line for one message, without its line feed; `category` null is Qt's "default".
QByteArray consoleLogLine(QtMsgType type, const char* category, const QString& text);

// Makes the console the process's message handler.
void installConsoleLog();

}  // namespace mivo
