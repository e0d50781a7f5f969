// The application's one log channel, the console. Every message of the process (the application's
// logging categories, Qt's and QML's own) becomes one line on standard output, so QT_LOGGING_RULES
// filters them all. A line is the category's tag in brackets, a space and the text
// ("[App] ...", "[NoteEditor] ..."); a category whose lines carry no tag writes the text alone
// ("✅ Signed in as: ..."). The application's texts say themselves whether they report a failure;
// a message of another category (Qt's, QML's) is tagged with its category's name, a warning or
// worse with its level after it ("[qt.qpa.fonts] warning: ..."). A message never spans lines: its
// line breaks and other control characters are written escaped. `installConsoleLog` is called once, by the
// process's main function on its main thread, before anything logs; messages may then come from any thread.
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
