// Screen captures without a window system: the choice of the front window and of the screen, the
// screenshot folder and its newest screenshot, the private PNG files, and the capture service
// saving a capture and removing its file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "Capture/CaptureService.hpp"
#include "Capture/ScreenCapture.hpp"
#include "Capture/ScreenCaptureChoice.hpp"
#include "Capture/ScreenshotFolder.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Hands out a fixed picture, or throws the given error.
class ScriptedGrabber : public ScreenGrabber {
 public:
  // The pixels are never set, so the tests may rely on the picture's size but not on its colours.
  QImage image{16, 9, QImage::Format_RGB32};
  std::optional<ScreenCaptureError::Kind> failure;
  // The argument of each grab in call order, noted before a scripted failure is thrown, so failed
  // grabs count too.
  QList<bool> requests;
  QCoro::Task<QImage> grab(bool frontmostWindow) override {
    requests << frontmostWindow;
    // Thrown inside the coroutine, so the error reaches the caller when the task is awaited, not
    // from the call to `grab`.
    if (failure) throw ScreenCaptureError(*failure, QStringLiteral("busy"));
    QImage copy = image;  // a copy: the member stays for the next grab
    co_return copy;
  }
};

// All windows sit at the origin, since the cases differ only in size, owner, visibility and place
// in the list.
CaptureWindow window(quint32 id, std::optional<qint64> process, int width, int height, bool onScreen = true) {
  return CaptureWindow{id, process, QRect(0, 0, width, height), onScreen};
}

// A failed QVERIFY in this helper returns from the helper only: the test is marked as failed but
// its next lines still run.
void touch(const QString& path, const QDateTime& modified) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("x");
  // The byte must reach the file before its time is set; written out later, it would move the
  // modification time back to now.
  QVERIFY(file.flush());
  QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

}  // namespace

class ScreenCaptureTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void frontWindowChoice() {
    // Process ids: windows of `own` are never chosen, and `front` is the application the choice
    // prefers.
    const qint64 own = 10, front = 20, other = 30;
    struct Case {
      const char* name;
      std::vector<CaptureWindow> windows;
      std::optional<qint64> front;
      std::optional<quint32> chosen;
    };
    // Each case lists the windows, the front application and the expected window id. In the third,
    // window 3 with 1,080,000 square pixels beats window 1 with 480,000, while the 3,000,000 of
    // window 2 do not count because another application owns it. A side of exactly 40 is already
    // too small, whatever the other side. An ownerless window matches an absent front application,
    // so in the seventh case 90,000 beats 810,000.
    const Case cases[] = {
        {"only own windows", {window(1, own, 800, 600)}, front, std::nullopt},
        {"only windows of 40 or less",
         {window(1, front, 40, 600), window(2, other, 600, 40)},
         front,
         std::nullopt},
        {"the front application's larger window beats a larger other one",
         {window(1, front, 800, 600), window(2, other, 2000, 1500), window(3, front, 1200, 900)},
         front,
         3},
        {"no front window passes: the largest of any application",
         {window(1, front, 30, 30), window(2, other, 500, 500), window(3, other, 900, 900)},
         front,
         3},
        {"equal areas: the first listed", {window(1, front, 400, 300), window(2, front, 300, 400)}, front, 1},
        {"off-screen windows are skipped",
         {window(1, front, 900, 900, false), window(2, front, 100, 100)},
         front,
         2},
        {"an ownerless window is front only without a front application",
         {window(1, std::nullopt, 300, 300), window(2, other, 900, 900)},
         std::nullopt,
         1},
        {"an ownerless window is not front beside a front application",
         {window(1, std::nullopt, 900, 900), window(2, front, 300, 300)},
         front,
         2},
    };
    for (const Case& c : cases) {
      const std::optional<CaptureWindow> chosen = frontmostCaptureWindow(c.windows, own, c.front);
      // Presence is compared first and a mismatch ends the test, so `c.chosen` can be dereferenced
      // below whenever `chosen` holds a window.
      QVERIFY2(chosen.has_value() == c.chosen.has_value(), c.name);
      if (chosen) QVERIFY2(chosen->id == *c.chosen, c.name);
    }
  }

  void screenUnderThePointer() {
    // Two screens side by side: the second begins at x = 1512, where the first ends.
    const std::vector<QRect> two{QRect(0, 0, 1512, 982), QRect(1512, 0, 1920, 1080)};
    // The last argument is the index to fall back on. Here x = 2000 lies on the second screen, so
    // the answer is 1 despite the fallback of 0.
    QCOMPARE(captureScreenIndex(two, QPoint(2000, 500), 0), std::optional<int>(1));
    QCOMPARE(captureScreenIndex(two, QPoint(10, 10), 1), std::optional<int>(0));
    // This point is on neither screen, so the fallback index is returned.
    QCOMPARE(captureScreenIndex(two, QPoint(-5, 2000), 1), std::optional<int>(1));
    // Without screens there is no index at all, not even the fallback.
    QCOMPARE(captureScreenIndex({}, QPoint(0, 0), 0), std::nullopt);
  }

  // The order of the steps matters: each folder created changes the answer, from the desktop to
  // the pictures folder to its Screenshots subfolder. The desktop folder is never created here, so
  // its path is returned without having to exist.
  void screenshotFolder() {
    QTemporaryDir home;
    const QString pictures = home.filePath("Pictures");
    QCOMPARE(screenshotFolderPath(pictures, home.path()), home.filePath("Desktop"));
    QCOMPARE(screenshotFolderPath({}, home.path()), home.filePath("Desktop"));
    QVERIFY(QDir().mkpath(pictures));
    QCOMPARE(screenshotFolderPath(pictures, home.path()), pictures);
    QVERIFY(QDir().mkpath(pictures + "/Screenshots"));
    QCOMPARE(screenshotFolderPath(pictures, home.path()), pictures + "/Screenshots");
  }

  void newestScreenshot() {
    QTemporaryDir dir;
    // Three days back leaves room for the offsets below, so each file's time is set explicitly and
    // lies in the past.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-3);
    QCOMPARE(latestScreenshotIn(dir.filePath("missing")), std::nullopt);
    QCOMPARE(latestScreenshotIn(dir.path()), std::nullopt);
    touch(dir.filePath("Screenshot 2024-05-01 at 10.00.00.png"), base);
    touch(dir.filePath("Screen Shot 2019-01-01.JPG"), base.addSecs(60));
    // This file and the next two are the newest, at 600 seconds, yet none may win: one has the
    // wrong extension, one does not begin with the screenshot name, and one is hidden by its
    // leading dot. The JPG at 60 seconds is therefore expected, which also shows that case is
    // ignored in the extension.
    touch(dir.filePath("screenshot.gif"), base.addSecs(600));
    touch(dir.filePath("My Screenshot.png"), base.addSecs(600));
    touch(dir.filePath(".screenshot hidden.png"), base.addSecs(600));
    QCOMPARE(latestScreenshotIn(dir.path()).value_or(QUrl()),
             QUrl::fromLocalFile(dir.filePath("Screen Shot 2019-01-01.JPG")));
    // At 120 seconds this one overtakes the JPG. The lower-case name, the letter after the prefix
    // and the longer extension are all accepted.
    touch(dir.filePath("screenshots.jpeg"), base.addSecs(120));
    QCOMPARE(latestScreenshotIn(dir.path()).value_or(QUrl()),
             QUrl::fromLocalFile(dir.filePath("screenshots.jpeg")));
  }

  void captureFilesArePrivateAndNew() {
    QTemporaryDir dir;
    ScriptedGrabber grabber;
    ScreenCapture capture(grabber, dir.path());
    const QString first = await(capture.captureScreenToTemporaryFile(true));
    // Taken straight after the first, so the file names must differ even when the clock has hardly
    // moved.
    const QString second = await(capture.captureScreenToTemporaryFile(false));
    QCOMPARE(grabber.requests, (QList<bool>{true, false}));
    QVERIFY(first != second);
    for (const QString& path : {first, second}) {
      const QFileInfo info(path);
      QVERIFY2(info.fileName().startsWith("Mivo Screen ") && info.suffix() == "png", qPrintable(path));
      QCOMPARE(info.dir().path(), capture.folder());
      QCOMPARE(info.permissions() & 0x0077, QFileDevice::Permissions());  // nothing for group or others
      QCOMPARE(QImage(path).size(), QSize(16, 9));
    }
    // The folder is held to the same rule as the files. In Qt's permission bits 0x0070 stands for
    // the group and 0x0007 for others.
    QCOMPARE(QFileInfo(capture.folder()).permissions() & 0x0077, QFileDevice::Permissions());
    QVERIFY(capture.folder().startsWith(dir.path()));

    // A null picture comes back from the grabber without an error, so the failure has to arise
    // when the capture encodes it.
    grabber.image = QImage();
    try {
      await(capture.captureScreenToTemporaryFile(false));
      QFAIL("an empty picture was written");
    } catch (const ScreenCaptureError& error) {
      QCOMPARE(error.kind(), ScreenCaptureError::Kind::encodingFailed);
      QCOMPARE(error.userMessage(), QStringLiteral("The screenshot could not be encoded."));
    }
  }

  // Every error is built with the detail "busy", but only `contentUnavailable` shows it; the other
  // kinds have fixed texts and drop it.
  void errorTexts() {
    using Kind = ScreenCaptureError::Kind;
    const std::pair<Kind, const char*> cases[] = {
        {Kind::contentUnavailable, "The screen could not be read: busy"},
        {Kind::notPermitted,
         "Allow screen sharing for Mivo in the desktop's privacy settings, then try again."},
        {Kind::noDisplay, "No display was available to capture."},
        {Kind::noFrontmostWindow, "There was no window in front to capture."},
    };
    for (const auto& [kind, text] : cases)
      QCOMPARE(ScreenCaptureError(kind, QStringLiteral("busy")).userMessage(), QString::fromUtf8(text));
  }

  void captureServiceSavesAndRemovesTheCapture() {
    // The service is declared after everything it refers to, so it is destroyed first and its
    // references stay valid throughout its life.
    QTemporaryDir dir;
    QThreadPool pool;
    UserDefaults defaults(dir.filePath("settings.ini"));
    ScriptedGrabber grabber;
    ScreenCapture screens(grabber, dir.path());
    QStringList uploads;
    bool fileExistedAtUpload = false;
    CaptureService service(CaptureService::Dependencies{
        [](QString) -> QCoro::Task<QString> { co_return QString(); },
        [&](QByteArray data, QString name, QString mime, std::optional<qint64>) -> QCoro::Task<QString> {
          // The first 12 characters are "Mivo Screen " with its trailing space, which cuts off the
          // part of the name that varies. The width is decoded from the uploaded bytes, so 16
          // shows that they are a readable picture.
          uploads << name.left(12) + " | " + mime + " | " + QString::number(QImage::fromData(data).width());
          // Looks into the folder while the upload runs: the file must still be there now and gone
          // once the save has finished.
          fileExistedAtUpload = !QDir(screens.folder()).entryList(QDir::Files).isEmpty();
          co_return QStringLiteral("media");
        },
        {},
        pool,
        defaults,
        {},
        &screens});
    await(service.saveScreenCapture(true));
    QCOMPARE(uploads, QStringList{"Mivo Screen  | image/png | 16"});
    QVERIFY(fileExistedAtUpload);
    QCOMPARE(service.messageText(), QStringLiteral("Added to Bookmarks"));
    QVERIFY(QDir(screens.folder()).entryList(QDir::Files).isEmpty());

    // From here on the grabber throws. The service has to turn that into an error message instead
    // of letting it escape, and the upload count must stay at 1.
    grabber.failure = ScreenCaptureError::Kind::noFrontmostWindow;
    await(service.saveScreenCapture(true));
    QVERIFY(service.messageIsError());
    QCOMPARE(service.messageText(), QStringLiteral("There was no window in front to capture."));
    QCOMPARE(uploads.size(), 1);
  }
};

QTEST_GUILESS_MAIN(ScreenCaptureTest)
#include "ScreenCaptureTest.moc"
