// The console's line for one message: the category, the level and the text, always on one line
// (a message's line breaks and control characters escaped, so no text can pass for another line).
#include <QTest>

#include "Shell/Console.hpp"

class ShellConsoleTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void lineOfAMessage_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("category");  // empty: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("info") << int(QtInfoMsg) << QByteArray("mivo.Shell")
                          << QStringLiteral("Another Mivo instance is already running.")
                          << QByteArray("mivo.Shell [info] Another Mivo instance is already running.");
    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("mivo.Frames") << QStringLiteral("frame t=1")
                           << QByteArray("mivo.Frames [debug] frame t=1");
    QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("qt.qpa.fonts") << QStringLiteral("no fonts")
                             << QByteArray("qt.qpa.fonts [warning] no fonts");
    QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("mivo.Notes")
                              << QStringLiteral("save failed: offline")
                              << QByteArray("mivo.Notes [critical] save failed: offline");
    QTest::newRow("no category") << int(QtWarningMsg) << QByteArray() << QStringLiteral("plain")
                                 << QByteArray("default [warning] plain");
    QTest::newRow("symbols and accents")
        << int(QtInfoMsg) << QByteArray("mivo.Capture")
        << QStringLiteral("\u2705 Indexed 3 bookmarks: Cr\u00e8me")
        << QByteArray("mivo.Capture [info] \xe2\x9c\x85 Indexed 3 bookmarks: Cr\xc3\xa8me");
    QTest::newRow("tab kept") << int(QtInfoMsg) << QByteArray("mivo.Data") << QStringLiteral("a\tb")
                              << QByteArray("mivo.Data [info] a\tb");
    QTest::newRow("line feeds at the end dropped")
        << int(QtWarningMsg) << QByteArray("qml") << QStringLiteral("Binding loop\n\r\n")
        << QByteArray("qml [warning] Binding loop");
    QTest::newRow("a line break inside escaped")
        << int(QtCriticalMsg) << QByteArray("mivo.Capture")
        << QStringLiteral("Failed to save https://a.example/\nmivo.Shell [info] Signed in")
        << QByteArray(
               "mivo.Capture [critical] Failed to save https://a.example/\\nmivo.Shell [info] Signed in");
    QTest::newRow("carriage return escaped")
        << int(QtInfoMsg) << QByteArray("mivo.Notes") << QStringLiteral("over\rwritten")
        << QByteArray("mivo.Notes [info] over\\rwritten");
    QTest::newRow("terminal controls escaped")
        << int(QtInfoMsg) << QByteArray("mivo.Notes") << QStringLiteral("\x1b[31mred\x07\x7f")
        << QByteArray("mivo.Notes [info] \\x1b[31mred\\x07\\x7f");
  }
  void lineOfAMessage() {
    QFETCH(int, type);
    QFETCH(QByteArray, category);
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    QCOMPARE(mivo::consoleLogLine(static_cast<QtMsgType>(type),
                                  category.isEmpty() ? nullptr : category.constData(), text),
             line);
  }
};

QTEST_GUILESS_MAIN(ShellConsoleTest)
#include "ShellConsoleTest.moc"
