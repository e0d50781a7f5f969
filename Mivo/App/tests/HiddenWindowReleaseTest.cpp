// A window hidden with its graphics released: hiding lets its scene graph go (drawn by OpenGL;
// the software renderer keeps it), showing it again draws the same picture from the items, and
// hiding and showing again repeats both.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "App/HiddenWindowRelease.hpp"

using namespace mivo;

class HiddenWindowReleaseTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void hidingReleasesAndShowingDrawsTheSamePicture() {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window {
            width: 240; height: 120; color: "white"
            Rectangle { x: 20; y: 20; width: 80; height: 60; radius: 8; color: "#1e5aa0" }
            Text { x: 120; y: 40; text: "Saved"; font.pixelSize: 20; color: "black" }
        })",
                      QUrl());
    std::unique_ptr<QObject> created(component.create());
    auto* window = qobject_cast<QQuickWindow*>(created.get());
    QVERIFY2(window, qPrintable(component.errorString()));
    releaseGraphicsWhileHidden(*window);
    QVERIFY(!window->isPersistentGraphics());
    QVERIFY(!window->isPersistentSceneGraph());

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QImage before = window->grabWindow();
    QVERIFY(!before.isNull());
    QCOMPARE(before.pixelColor(60, 50), QColor("#1e5aa0"));
    const bool releases = window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software;

    for (int round = 0; round < 2; ++round) {
      QSignalSpy invalidated(window, &QQuickWindow::sceneGraphInvalidated);
      window->hide();
      if (releases) QTRY_VERIFY_WITH_TIMEOUT(invalidated.count() >= 1, 5000);
      QTRY_VERIFY(!window->isExposed());

      QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window));
      QTRY_VERIFY_WITH_TIMEOUT(swapped.count() >= 1, 5000);
      const QImage after = window->grabWindow();
      QCOMPARE(after.size(), before.size());
      QCOMPARE(after.convertToFormat(before.format()), before);
    }
    // Gone hidden, as the application's window goes at quit.
    QSignalSpy invalidated(window, &QQuickWindow::sceneGraphInvalidated);
    window->hide();
    if (releases) QTRY_VERIFY_WITH_TIMEOUT(invalidated.count() >= 1, 5000);
  }
};

QTEST_MAIN(HiddenWindowReleaseTest)
#include "HiddenWindowReleaseTest.moc"
