// The console's line for one message: the category's tag and the text, always on one line (a
// message's line breaks and control characters escaped, so no text can pass for another line).
#include <QTest>

#include "Shell/Console.hpp"

// Checks how one log message becomes one line of console bytes. Each table row gives a message
// type, a category, a text and the exact line expected, and the test slot runs once per row. The
// category decides the tag, the type may add a severity word, and the text is then cleaned and
// encoded as UTF-8.
class ShellConsoleTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void lineOfAMessage_data() {
    // Carried as a plain int and cast back to QtMsgType at the call.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("category");  // empty: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    // The shell's own category is tagged App, not by its last part.
    QTest::newRow("the shell's") << int(QtInfoMsg) << QByteArray("mivo.Shell")
                                 << QStringLiteral("Another Mivo instance is already running.")
                                 << QByteArray("[App] Another Mivo instance is already running.");
    // The application's categories get no severity word, unlike Qt's further down.
    QTest::newRow("the shell's warning")
        << int(QtWarningMsg) << QByteArray("mivo.Shell")
        << QStringLiteral("The running Mivo instance does not answer; starting in its place.")
        << QByteArray("[App] The running Mivo instance does not answer; starting in its place.");
    QTest::newRow("an area's") << int(QtDebugMsg) << QByteArray("mivo.Frames") << QStringLiteral("frame t=1")
                               << QByteArray("[Frames] frame t=1");
    // Only the last part of a dotted category becomes the tag; Notes is dropped.
    QTest::newRow("a component's") << int(QtCriticalMsg) << QByteArray("mivo.Notes.NoteEditor")
                                   << QStringLiteral("save failed: offline")
                                   << QByteArray("[NoteEditor] save failed: offline");
    QTest::newRow("the New Note command's")
        << int(QtCriticalMsg) << QByteArray("mivo.Notes.App") << QStringLiteral("New Note failed: offline")
        << QByteArray("[App] New Note failed: offline");
    // Sign-in lines carry no tag, since the text starts with its own mark; U+2705 becomes the
    // three bytes e2 9c 85.
    QTest::newRow("a sign-in's success")
        << int(QtInfoMsg) << QByteArray("mivo.Shell.SignIn") << QStringLiteral("\u2705 Signed in as: user u1")
        << QByteArray("\xe2\x9c\x85 Signed in as: user u1");
    QTest::newRow("a sign-in's error") << int(QtCriticalMsg) << QByteArray("mivo.Shell.SignIn")
                                       << QStringLiteral("\u274C Apple Sign-In error: refused")
                                       << QByteArray("\xe2\x9d\x8c Apple Sign-In error: refused");
    // Untagged as well, though its category has the same shape as mivo.Frames.
    QTest::newRow("the desktop search's") << int(QtInfoMsg) << QByteArray("mivo.DesktopSearch")
                                          << QStringLiteral("\u2705 Indexed 3 bookmarks: Cr\u00e8me")
                                          << QByteArray("\xe2\x9c\x85 Indexed 3 bookmarks: Cr\xc3\xa8me");
    // A foreign category is kept whole and followed by the severity.
    QTest::newRow("Qt's warning") << int(QtWarningMsg) << QByteArray("qt.qpa.fonts")
                                  << QStringLiteral("no fonts")
                                  << QByteArray("[qt.qpa.fonts] warning: no fonts");
    // Debug adds no word, just as info adds none for mivox.Shell below.
    QTest::newRow("Qt's debug") << int(QtDebugMsg) << QByteArray("qt.qpa.fonts") << QStringLiteral("found 3")
                                << QByteArray("[qt.qpa.fonts] found 3");
    QTest::newRow("QML's critical") << int(QtCriticalMsg) << QByteArray("qml") << QStringLiteral("gone")
                                    << QByteArray("[qml] critical: gone");
    // The prefix has to match up to its dot, so sharing the first four letters is not enough.
    QTest::newRow("not the application's, though alike")
        << int(QtInfoMsg) << QByteArray("mivox.Shell") << QStringLiteral("x")
        << QByteArray("[mivox.Shell] x");
    QTest::newRow("no category") << int(QtWarningMsg) << QByteArray() << QStringLiteral("plain")
                                 << QByteArray("[default] warning: plain");
    QTest::newRow("tab kept") << int(QtInfoMsg) << QByteArray("mivo.Data") << QStringLiteral("a\tb")
                              << QByteArray("[Data] a\tb");
    // The whole run of trailing breaks goes, including the carriage return between the two line
    // feeds.
    QTest::newRow("line feeds at the end dropped")
        << int(QtWarningMsg) << QByteArray("qml") << QStringLiteral("Binding loop\n\r\n")
        << QByteArray("[qml] warning: Binding loop");
    // The break becomes a backslash and an n, so the tag-like text after it stays inside the first
    // line.
    QTest::newRow("a line break inside escaped")
        << int(QtCriticalMsg) << QByteArray("mivo.Capture.ExtensionSync")
        << QStringLiteral("Failed to save https://a.example/\n[App] Signed in")
        << QByteArray("[ExtensionSync] Failed to save https://a.example/\\n[App] Signed in");
    // Printed raw, it would move the cursor back and let the rest cover the line's start.
    QTest::newRow("carriage return escaped")
        << int(QtInfoMsg) << QByteArray("mivo.Notes") << QStringLiteral("over\rwritten")
        << QByteArray("[Notes] over\\rwritten");
    // Escape, bell and delete each become four visible characters, while the printable [31m after
    // the escape stays. Delete, 0x7f, lies above the printable range, so a test for codes below
    // the space would miss it.
    QTest::newRow("terminal controls escaped")
        << int(QtInfoMsg) << QByteArray("mivo.Notes") << QStringLiteral("\x1b[31mred\x07\x7f")
        << QByteArray("[Notes] \\x1b[31mred\\x07\\x7f");
  }
  void lineOfAMessage() {
    QFETCH(int, type);
    QFETCH(QByteArray, category);
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    // constData() of an empty QByteArray points to an empty string, not null, so the missing
    // category has to be passed as nullptr explicitly.
    QCOMPARE(mivo::consoleLogLine(static_cast<QtMsgType>(type),
                                  category.isEmpty() ? nullptr : category.constData(), text),
             line);
  }
};

QTEST_GUILESS_MAIN(ShellConsoleTest)
#include "ShellConsoleTest.moc"
