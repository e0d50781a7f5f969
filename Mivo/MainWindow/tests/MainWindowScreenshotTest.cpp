// Renders the main window with a small library (the library browser with the open save's
// detail page in the inspector), in light and dark appearance and in a few states (the gallery,
// a note with side panes, the note picker, a multi-selection with a toast), to PNG files under
// <build>/screenshots/, and checks that the root view loads without QML errors.
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <functional>

#include "Data/QmlInstance.hpp"
#include "FakePorts.hpp"
#include "SettledFrame.hpp"
#include "ViewsFixture.hpp"

using namespace mivo;
using namespace mivo::testing;

class MainWindowScreenshotTest : public QObject {
  Q_OBJECT
 private:
  WindowFixture w;
  ViewsFixture views;
  Theme& theme = views.theme;
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow* window = nullptr;
  QStringList warnings;

  void save(const QString& name) {
    const QImage image = settledFrame(window);  // pictures loaded, animations ended
    QVERIFY(saveScreenshot(image, name));
  }

 private Q_SLOTS:
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    w.controller->setBookmarkDetailSource(&views.source);
    w.defaults->setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    w.defaults->setString(QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true"));
    w.defaults->setString(QStringLiteral("settings.defaultDestination"), QStringLiteral("saves"));
    w.account.signIn(QStringLiteral("u1"));
    w.account.user->displayName = QStringLiteral("Ada Park");
    engine = std::make_unique<QQmlApplicationEngine>();
    views.install(*engine);
    w.controller->exposeTo(*engine);
    provideToQml(*engine, w.controller->navigation());
    provideToQml(*engine, *w.library);
    connect(engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError>& list) {
      for (const QQmlError& e : list) {
        // The shell's and the self-host views run without their services here.
        if (!e.toString().contains(QLatin1String("/Mivo/Shell/")) &&
            !e.toString().contains(QLatin1String("/Mivo/SelfHost/"))) {
          warnings << e.toString();
        }
      }
    });
    engine->loadData(
        "import QtQuick\nimport QtQuick.Controls\nimport Mivo.MainWindow\nApplicationWindow { width: 1280; "
        "height: "
        "800; visible: true; title: \"Mivo\"; MainWindowRoot { anchors.fill: parent } }");
    QCOMPARE(engine->rootObjects().size(), 1);
    window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    w.seedSmallLibrary();
    // The fixture's library with its pictures, served to both the list and the detail pages.
    w.saves.setSaves(views.source.loaded);
    QTRY_COMPARE(w.account.ageChecks, 1);
  }

  void mainWindowInLightAndDark() {
    w.library->selection()->handleBookmarkClick(1, 0);
    QVERIFY(!w.controller->selectedBookmarkId().isEmpty());
    save(QStringLiteral("mainwindow-main-light.png"));
    theme.setDark(true);
    save(QStringLiteral("mainwindow-main-dark.png"));
    theme.setDark(false);
  }

  void gallery() {
    Q_EMIT w.commands.setGridView();
    save(QStringLiteral("mainwindow-gallery.png"));
    Q_EMIT w.commands.setListView();
  }

  void multiSelectionWithToast() {
    w.library->selection()->handleBookmarkClick(3, LibrarySelection::CommandModifier);
    w.library->selection()->handleBookmarkClick(5, LibrarySelection::CommandModifier);
    w.toasts.show(
        ToastStyle::warning,
        QStringLiteral("Some Mivo content could not be refreshed: The network connection was lost."), 30);
    save(QStringLiteral("mainwindow-selection-toast.png"));
    w.toasts.dismiss();
    w.library->selection()->clearMultiSelection();
  }

  // At the window's default size, with the inspector open and a multi-selection: the toolbar's
  // filter and sort buttons stay clear of the inspector, and the last row scrolls clear of the
  // multi-selection bar. The account menu's Sign Out is red.
  void defaultSizeWithInspectorAndMultiSelection() {
    std::vector<Bookmark> many = views.source.loaded;
    for (int i = 0; i < 24; ++i)
      many.push_back(makeSave(QStringLiteral("extra%1").arg(i), QStringLiteral("Saved article %1").arg(i),
                              QStringLiteral("https://example.com/articles/%1").arg(i), "Reading", 200 + i));
    const std::vector<Bookmark> fixtureSaves = views.source.loaded;
    views.source.loaded = many;
    w.saves.setSaves(many);
    window->resize(1060, 680);
    QTRY_COMPARE(window->contentItem()->height(), 680.0);
    w.library->selection()->handleBookmarkClick(1, 0);
    QTRY_VERIFY(w.controller->isInspectorPresented());
    const std::function<QQuickItem*(QQuickItem*, const QString&)> find = [&find](QQuickItem* item,
                                                                                 const QString& name) {
      if (item->objectName() == name) return item;
      for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = find(child, name)) return found;
      return static_cast<QQuickItem*>(nullptr);
    };
    const auto named = [&](const QString& name) { return find(window->contentItem(), name); };
    QQuickItem* list = named(QStringLiteral("savesList"));
    QVERIFY(list);
    QTRY_VERIFY(list->width() > 0 && list->width() < 1060 - 300);
    const qreal listRight = list->mapToScene(QPointF(list->width(), 0)).x();
    for (const QString& name : {QStringLiteral("filterButton"), QStringLiteral("sortButton")}) {
      QQuickItem* button = named(name);
      QVERIFY(button);
      QVERIFY2(button->mapToScene(QPointF(button->width(), 0)).x() <= listRight, qPrintable(name));
    }
    w.library->selection()->handleBookmarkClick(3, LibrarySelection::CommandModifier);
    QQuickItem* bar = named(QStringLiteral("bulkSelectionBar"));
    QTRY_VERIFY(bar && bar->isVisible());
    // Scrolled as far as a user can.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    list->setProperty("contentY", list->property("originY").toReal() +
                                      list->property("contentHeight").toReal() +
                                      list->property("bottomMargin").toReal() - list->height());
    QVERIFY(waitForLayout(window));  // the rows at the end are made
    const qreal barTop = bar->mapToScene(QPointF(0, 0)).y();
    QQuickItem* last = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last),
                              Q_ARG(int, static_cast<int>(many.size()) - 1));
    QVERIFY(last);
    QVERIFY2(last->mapToScene(QPointF(0, last->height())).y() <= barTop,
             qPrintable(QStringLiteral("last row ends at %1, the bar starts at %2; margin %3")
                            .arg(last->mapToScene(QPointF(0, last->height())).y())
                            .arg(barTop)
                            .arg(list->property("bottomMargin").toReal())));
    save(QStringLiteral("mainwindow-default-size-light.png"));
    theme.setDark(true);
    save(QStringLiteral("mainwindow-default-size-dark.png"));
    theme.setDark(false);
    w.library->selection()->clearMultiSelection();

    auto* menu = window->findChild<QObject*>(QStringLiteral("accountMenu"));
    QVERIFY(menu);
    QMetaObject::invokeMethod(menu, "open");
    QTRY_VERIFY(menu->property("opened").toBool());
    QQuickItem* signOut = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, signOut),
                              Q_ARG(int, menu->property("count").toInt() - 1));
    QVERIFY(signOut);
    QCOMPARE(signOut->objectName(), QStringLiteral("signOutRow"));
    QCOMPARE(signOut->property("tint").value<QColor>(), theme.systemRed());
    save(QStringLiteral("mainwindow-account-menu.png"));
    QMetaObject::invokeMethod(menu, "close");
    window->resize(1280, 800);
    views.source.loaded = fixtureSaves;
    w.saves.setSaves(fixtureSaves);
  }

  void noteWithSidePanes() {
    w.controller->selectFromSidebar(QStringLiteral("note:n1"));
    w.controller->addNotePane(QStringLiteral("n2"));
    w.controller->addPane(Pane::make(Pane::Kind::bookmark, views.source.loaded.front().id()));
    theme.setDark(true);
    save(QStringLiteral("mainwindow-panes-dark.png"));
    theme.setDark(false);
    w.controller->windowSheets().setShowSplitPicker(true);
    save(QStringLiteral("mainwindow-note-picker.png"));
    w.controller->windowSheets().setShowSplitPicker(false);
  }

  void confirmationDialog() {
    w.controller->selectFromSidebar(QStringLiteral("allBookmarks"));
    w.library->operations()->requestDelete(0);
    save(QStringLiteral("mainwindow-delete-confirmation.png"));
    w.library->operations()->dismissDeleteConfirmation();
  }

  // The settings take the sidebar column over: the library's rows go while they are open (the
  // settings' own list is a screen of an area above this window, shown by the composed
  // application) and come back when they close.
  void settingsSidebar() {
    // The visible sidebar rows' titles.
    const std::function<QStringList(QQuickItem*)> rows = [&rows](QQuickItem* item) {
      QStringList titles;
      if (QByteArray(item->metaObject()->className()).startsWith("SidebarRowView") && item->isVisible())
        titles << item->property("title").toString();
      for (QQuickItem* child : item->childItems()) titles << rows(child);
      return titles;
    };
    QTRY_VERIFY(!rows(window->contentItem()).isEmpty());
    w.controller->openSettings(QStringLiteral("general"));
    QTRY_VERIFY(rows(window->contentItem()).isEmpty());
    w.controller->closeSettings();
    QTRY_VERIFY(!rows(window->contentItem()).isEmpty());
  }

  void loadsWithoutQmlErrors() { QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n'))); }
};

QTEST_MAIN(MainWindowScreenshotTest)
#include "MainWindowScreenshotTest.moc"
