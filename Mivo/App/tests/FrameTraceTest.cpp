// The frame trace of a window whose saves change while nothing drawn changes with them (the rest
// of a library arriving behind the rows already shown): the change is told by the next frame's
// line, without waiting for something else to draw.
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

#include "App/FrameTrace.hpp"
#include "Data/AppLog.hpp"

using namespace mivo;

namespace {

QStringList traced;

void keepTraceLines(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (context.category && QByteArray(context.category) == "mivo.Frames") traced << message;
}

}  // namespace

class FrameTraceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aChangeOfTheSavesAloneIsToldByTheNextFrame() {
    QLoggingCategory::setFilterRules(QStringLiteral("mivo.Frames.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(keepTraceLines);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window { width: 200; height: 100; color: "white"
            Rectangle { x: 20; y: 20; width: 80; height: 60; color: "#1e5aa0" } })",
                      QUrl());
    std::unique_ptr<QObject> created(component.create());
    auto* window = qobject_cast<QQuickWindow*>(created.get());
    QVERIFY2(window, qPrintable(component.errorString()));
    qsizetype saves = 200;
    FrameTrace trace(*window, FrameTrace::Probes{[&saves] { return saves; }, [] { return QString(); }});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto told = [](qsizetype count) {
      return std::any_of(traced.begin(), traced.end(), [count](const QString& line) {
        return line.contains(QStringLiteral(" saves=%1 ").arg(count));
      });
    };
    QTRY_VERIFY(told(200));

    saves = 100000;
    trace.probesChanged();
    QTRY_VERIFY(told(100000));
    // Nothing changed since: a further request draws a frame the trace leaves out.
    const qsizetype lines = traced.size();
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    trace.probesChanged();
    QTRY_VERIFY(swapped.count() >= 1);
    QCoreApplication::processEvents();
    QCOMPARE(traced.size(), lines);
    qInstallMessageHandler(previous);
  }

  // The library's size as a count text on screen shows it: its number, or none while the text
  // is hidden or holds none.
  void theShownCountIsTheNumberOfItsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<qint64>("count");
    QTest::newRow("grouped") << QStringLiteral("100,000 saves") << true << qint64(100000);
    QTest::newRow("one") << QStringLiteral("1 saved item") << true << qint64(1);
    QTest::newRow("narrow space groups")
        << QStringLiteral("12\u202F345 saved items") << true << qint64(12345);
    QTest::newRow("number then words with digits")
        << QStringLiteral("200 saves in 3 places") << true << qint64(200);
    QTest::newRow("awaiting saves") << QString() << true << qint64(-1);
    QTest::newRow("hidden") << QStringLiteral("100,000 saves") << false << qint64(-1);
  }
  void theShownCountIsTheNumberOfItsText() {
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(qint64, count);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item { property alias shownText: label.text; property alias shownVisible: label.visible
            Item { Text { id: label; objectName: "homeSaveCount" } } })",
                      QUrl());
    std::unique_ptr<QObject> created(component.create());
    auto* root = qobject_cast<QQuickItem*>(created.get());
    QVERIFY2(root, qPrintable(component.errorString()));
    root->setProperty("shownText", text);
    root->setProperty("shownVisible", visible);
    const FrameTrace::Shown shown = FrameTrace::read(root);
    QCOMPARE(shown.count, count);
    QVERIFY(!shown.scrolled);
    QVERIFY(shown.screens.isEmpty());
  }
};

QTEST_MAIN(FrameTraceTest)
#include "FrameTraceTest.moc"
