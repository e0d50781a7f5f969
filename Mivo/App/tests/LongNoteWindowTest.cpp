// A long text pasted into a note's body in the composed window (its own mivo-zuvaduv): 4.9 MB of
// Markdown in 45,000 lines, 10,000 wiki links among them, pasted from the clipboard with Ctrl+V:
// the note is saved whole, its context shows a bounded number of link chips and the number of
// the others, the body's visible lines are drawn by the painter of long texts (its links styled)
// in place of the text item's nodes for every line, and the memory the application holds once it
// settled stays within a bound (the heap set up as the application's own). Undoing the paste
// gives the drawing back to the text item. The window with the long note goes to
// <build>/screenshots/app-long-note.png.
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVO_UNDER_ASAN 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>

#include "Bookmarks/HeapRelease.hpp"
#include "ComposedApp.hpp"
#include "Data/CountText.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The resident size; under AddressSanitizer, whose quarantine and shadow memory swell that, the
// bytes held.
qint64 residentBytes() {
#ifdef MIVO_UNDER_ASAN
  return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
#endif
}

// About 4.9 MB in 45,000 lines: headings, prose with wiki links and spans, bullets, blank lines.
QString longText() {
  QString text;
  for (int i = 0; i < 45000; ++i) {
    switch (i % 9) {
      case 0:
        text += QStringLiteral("## Section %1\n").arg(i);
        break;
      case 4:
      case 8:
        text += QLatin1Char('\n');
        break;
      case 6:
        text += QStringLiteral("- a point about [[Reading list]] and item %1 of the list\n").arg(i);
        break;
      case 1:
        text += QStringLiteral(
                    "Notes on the garden, the fence and the **tomatoes** by the back door, with "
                    "[[Groceries|the shopping list]] and the plans for the week ahead, line %1.\n")
                    .arg(i);
        break;
      default:
        text += QStringLiteral(
                    "Notes on the garden, the fence and the *tomatoes* by the back door, with the "
                    "shopping list and the plans for the week ahead and the seeds to order and the shed to "
                    "paint soon, "
                    "line %1.\n")
                    .arg(i);
    }
  }
  return text;
}

// Pixels of `image` within `rect` near `colour`.
int pixelsNear(const QImage& image, const QRect& rect, const QColor& colour) {
  int count = 0;
  for (int y = qMax(0, rect.top()); y <= qMin(image.height() - 1, rect.bottom()); ++y)
    for (int x = qMax(0, rect.left()); x <= qMin(image.width() - 1, rect.right()); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const int distance = qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green()) +
                           qAbs(pixel.blue() - colour.blue());
      if (distance < 60) ++count;
    }
  return count;
}

}  // namespace

class LongNoteWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    // The heap as the application sets it up, so that the figure is the application's.
    limitHeapArenas();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
  }

  void aLongPasteIsSavedWithItsCostBounded() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    running.load();
    QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    const QString id = await(store.create(QStringLiteral("Pasted"), QStringLiteral("Before ")));
    running.composition->window().selectFromSidebar(QStringLiteral("note:") + id);
    QQuickItem* body = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((body = qobject_cast<QQuickItem*>(findObject(
                                  running.window->contentItem(), QStringLiteral("noteBodyEditor")))) &&
                                 body->isVisible() &&
                                 body->property("text").toString() == QStringLiteral("Before "),
                             15000);
    body->forceActiveFocus();
    body->setProperty("cursorPosition", body->property("length"));
    QVERIFY(waitForIdleWindow(running.window));

    const QString pasted = longText();
    QVERIFY(pasted.size() > 4'800'000);
    const QString expected = QStringLiteral("Before ") + pasted;
    QGuiApplication::clipboard()->setText(pasted);
    const qint64 before = residentBytes();
    QTest::keyClick(running.window, Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(body->property("length").toInt() == expected.size(), 20000);

    // Saved whole.
    V2ProfileDataAPI api(running.app->dynamicAPI(), running.app->api());
    const auto bodyOnServer = [&]() -> QString {
      for (const Note& note : await(api.notes(100, true)))
        if (note.id() == id) return note.body;
      return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(bodyOnServer().size() == expected.size(), 60000);
    QCOMPARE(bodyOnServer(), expected);
    QGuiApplication::clipboard()->clear();

    // The context shows the first chips of its 10,000 links and the number of the others.
    QQuickItem* more = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((more = named(running.window, QStringLiteral("moreLinks"))) && more->isVisible(),
                             20000);
    // The window drawn, the list and panels caught up. The caret's blink draws the window again
    // each time, which with this text takes longer than a blink on a loaded machine: the window
    // rests only once the body has given up the focus.
    body->setFocus(false);
    QVERIFY(!body->hasActiveFocus());
    QVERIFY(waitForIdleWindow(running.window));
    QCOMPARE(more->property("text").toString(),
             QStringLiteral("and %1 more").arg(countText(10000 - NoteEditorViewModel::kShownLinkChips)));

    const qint64 grown = residentBytes() - before;
    const qint64 textBytes = expected.toUtf8().size();
    qInfo("a paste of %lld KB: the application grew by %lld MB (%.1f times the text)", textBytes / 1024,
          grown >> 20, double(grown) / double(textBytes));
    // A guard against a cost of another order: the text item's nodes for every line held about
    // a hundred times the text, and a chip for each link more than twice that.
    QVERIFY2(grown < 60 * textBytes, qPrintable(QStringLiteral("grew by %1 MB").arg(grown >> 20)));

    // The painter draws the lines in view, the links among them in the link colour.
    QQuickItem* painter = named(running.window, QStringLiteral("bodyLongTextPainter"));
    QVERIFY(painter && painter->property("active").toBool());
    QVERIFY(!body->flags().testFlag(QQuickItem::ItemHasContents));
    const QColor linkColour =
        findObject(body, QStringLiteral("linkStyler"))->property("linkColor").value<QColor>();
    const QRect bodyRect =
        body->mapRectToScene(body->boundingRect()).toAlignedRect() & QRect(QPoint(), running.window->size());
    shoot(running.window, QStringLiteral("app-long-note.png"));
    const QImage shown = running.window->grabWindow();
    const qreal ratio = shown.devicePixelRatio();
    const QRect shownRect(bodyRect.topLeft() * ratio, bodyRect.size() * ratio);
    QVERIFY2(pixelsNear(shown, shownRect, linkColour) > 20, "no link drawn in the link colour");

    // Undone, the text is short again and its item draws it.
    body->forceActiveFocus();
    QTest::keyClick(running.window, Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(body->property("text").toString(), QStringLiteral("Before "), 20000);
    QTRY_VERIFY(!painter->property("active").toBool());
    QVERIFY(body->flags().testFlag(QQuickItem::ItemHasContents));
  }
};

QTEST_MAIN(LongNoteWindowTest)
#include "LongNoteWindowTest.moc"
