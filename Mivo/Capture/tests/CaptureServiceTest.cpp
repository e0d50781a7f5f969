// The capture service over real files and a scripted library: the magic bytes that name dropped
// image data, the limits (10 items, 25 MB a file and a drop), what is saved as a link or uploaded
// with its MIME type and playing time, the messages, and the temporary image files removed.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "Capture/CaptureService.hpp"
#include "Data/ServiceError.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Runs the capture service against recorders instead of a server, with real files in a temporary
// directory. Each test builds a Capturing, hands its service links, files, texts or image bytes,
// and awaits the returned task. The service calls back into saveLink and upload, which log what
// they were given. The test then compares those logs and the message from outcome with what it
// expects.
struct Capturing {
  QTemporaryDir dir;
  QThreadPool pool;
  UserDefaults defaults{dir.filePath("settings.ini")};
  QStringList links;
  QStringList uploads;  // "name | mime | duration"
  // Names in the tmp folder as the latest accepted upload began; each such upload overwrites the
  // list.
  QStringList presentAtUpload;
  // Empty lets uploads through; any other text becomes the message of the error that upload
  // throws.
  QString refuseUploads;
  // Declared last because it receives the pool and defaults above: it is built after them and
  // destroyed before them. Its callbacks capture this, so the struct must stay where it was
  // constructed.
  CaptureService service{CaptureService::Dependencies{
      [this](QString url) { return saveLink(std::move(url)); },
      [this](QByteArray data, QString name, QString mime, std::optional<qint64> duration) {
        return upload(std::move(data), std::move(name), std::move(mime), duration);
      },
      [](const QString& path) -> std::optional<qint64> {
        // Only .m4a names get a playing time, so the uploads log shows 1500 for them and "-" for
        // other files.
        return path.endsWith(".m4a") ? std::optional<qint64>(1500) : std::nullopt;
      },
      pool, defaults, dir.filePath("tmp")}};

  Capturing() { QDir().mkpath(dir.filePath("tmp")); }

  QCoro::Task<QString> saveLink(QString url) {
    links << url;
    co_return QStringLiteral("link");
  }
  QCoro::Task<QString> upload(QByteArray, QString name, QString mime, std::optional<qint64> duration) {
    // Thrown before anything is logged, so a refused upload leaves both uploads and
    // presentAtUpload untouched.
    if (!refuseUploads.isEmpty()) throw ServiceError(refuseUploads);
    presentAtUpload = QDir(dir.filePath("tmp")).entryList(QDir::Files);
    uploads << name + " | " + mime + " | " + (duration ? QString::number(*duration) : QStringLiteral("-"));
    co_return QStringLiteral("media");
  }
  QUrl file(const QString& name, qint64 size, const QByteArray& head = {}) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(head);
    // Grows the file to the wanted size without building that much data in memory; the max keeps a
    // head longer than size from being cut off.
    f.resize(std::max<qint64>(size, head.size()));
    return QUrl::fromLocalFile(f.fileName());
  }
  QString outcome() const { return (service.messageIsError() ? "error: " : "") + service.messageText(); }
};

// The addresses differ by index, so a count of 11 really is eleven items and not repeats of one.
QList<QUrl> links(int count) {
  QList<QUrl> urls;
  for (int i = 0; i < count; ++i) urls << QUrl(QStringLiteral("https://e.example/%1").arg(i));
  return urls;
}

}  // namespace

class CaptureServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void imageExtensions() {
    struct Case {
      QByteArray data;
      const char* extension;
    };
    // Data that matches no known opening, even an empty array, is expected to fall back to png.
    const Case cases[] = {
        {QByteArray::fromHex("89504e470d0a1a0a"), "png"},
        {QByteArray::fromHex("ffd8ffe0"), "jpg"},
        {"GIF89a", "gif"},
        {QByteArray::fromHex("0000001c6674797068656963"), "heic"},
        {QByteArray::fromHex("49492a00"), "tiff"},
        {QByteArray::fromHex("4d4d002a"), "tiff"},
        {QByteArray::fromHex("0000001c66747970ff656963"), "png"},  // a non-ASCII byte in the box
        {"BM", "png"},
        {{}, "png"},
    };
    for (const Case& c : cases) QCOMPARE(imageFileExtension(c.data), QString::fromLatin1(c.extension));
  }

  void limitsAndMessages() {
    struct Case {
      const char* name;
      // A function rather than a ready list, because the files must be created in the directory of
      // the Capturing that the loop builds for that case.
      std::function<QList<QUrl>(Capturing&)> urls;
      QString outcome;
      int links;
      QStringList uploads;
    };
    const QString max = QString::number(kCaptureMaxBytes);
    const Case cases[] = {
        {"one file twice",
         [](Capturing& c) {
           // The same URL listed twice must give one upload and the singular message.
           QUrl f = c.file("a.txt", 10);
           return QList<QUrl>{f, f};
         },
         "Added to Bookmarks",
         0,
         {"a.txt | text/plain | -"}},
        {"eleven links", [](Capturing&) { return links(11); }, "error: Add up to 10 items at a time.", 0, {}},
        {"ten links", [](Capturing&) { return links(10); }, "Added 10 items to Bookmarks", 10, {}},
        {"two files over the drop limit",
         [](Capturing& c) { return QList<QUrl>{c.file("x.bin", 14000000), c.file("y.bin", 14000000)}; },
         "error: Files can total up to 25 MB per upload.",
         0,
         {}},
        {"a file of exactly 25 MB",
         [](Capturing& c) { return QList<QUrl>{c.file("big.bin", kCaptureMaxBytes)}; },
         "Added to Bookmarks",
         0,
         {"big.bin | application/octet-stream | -"}},
        {"a file one byte over",
         [](Capturing& c) { return QList<QUrl>{c.file("big.bin", kCaptureMaxBytes + 1)}; },
         "error: big.bin is larger than 25 MB.",
         0,
         {}},
        {"a folder with a link",
         [](Capturing& c) {
           // The link comes first in the list, yet no link is expected to be saved: one
           // unsupported item refuses the whole drop before any saving starts.
           QDir().mkpath(c.dir.filePath("Folder"));
           return QList<QUrl>{QUrl("https://a.example/"), QUrl::fromLocalFile(c.dir.filePath("Folder"))};
         },
         "error: Folder is not a supported file.",
         0,
         {}},
        {"mail alone",
         [](Capturing&) { return QList<QUrl>{QUrl("mailto:a@example.com")}; },
         "error: Drop files, images, or web links here.",
         0,
         {}},
        {"mail with a link",
         [](Capturing&) { return QList<QUrl>{QUrl("mailto:a@example.com"), QUrl("https://a.example/")}; },
         "Added to Bookmarks",
         1,
         {}},
        {"a link and a voice memo",
         [](Capturing& c) {
           return QList<QUrl>{QUrl("https://a.example/"), c.file("Mivo Voice 1.m4a", 100)};
         },
         "Added 2 items to Bookmarks",
         1,
         {"Mivo Voice 1.m4a | audio/mp4 | 1500"}},
    };
    Q_UNUSED(max)
    for (const Case& c : cases) {
      // Fresh for each case, so the logs and the message start empty and big.bin can be written
      // again at another size.
      Capturing capturing;
      await(capturing.service.capture(c.urls(capturing)));
      QVERIFY2(capturing.outcome() == c.outcome,
               qPrintable(QString::fromLatin1(c.name) + ": " + capturing.outcome()));
      QVERIFY2(capturing.links.size() == c.links, c.name);
      QVERIFY2(capturing.uploads == c.uploads, qPrintable(capturing.uploads.join(" / ")));
      // Checked after refusals as well as successes: the saving state must not stay on when a drop
      // is turned away.
      QVERIFY(!capturing.service.isSaving());
    }
  }

  void aFailureEndsTheRunAndKeepsWhatWasSaved() {
    Capturing c;
    c.refuseUploads = QStringLiteral("Not signed in");
    // Unlike a refused drop, this one passes the checks and fails during the upload, so the link
    // ahead of the file has already been saved and stays saved.
    await(c.service.capture({QUrl("https://a.example/"), c.file("a.txt", 3)}));
    QCOMPARE(c.outcome(), QStringLiteral("error: Not signed in"));
    QCOMPARE(c.links, QStringList{"https://a.example/"});
  }

  void textsAndImageData() {
    Capturing c;
    // Surrounding spaces and the newline are trimmed before the text is taken as a link.
    await(c.service.captureText({QStringLiteral("  https://a.example/page \n")}));
    QCOMPARE(c.links, QStringList{"https://a.example/page"});
    // An address inside a longer text does not count; the whole text has to be the link.
    await(c.service.captureText({QStringLiteral("see https://a.example/")}));
    QCOMPARE(c.outcome(), QStringLiteral("error: Bookmarks accepts files, images, and web links."));

    await(c.service.captureImageData({QByteArray::fromHex("49492a00") + QByteArray(64, '\0')}));
    QCOMPARE(c.uploads.size(), 1);
    // The part of the name between the prefix and the extension is left unchecked, so only its
    // start and its ending with the MIME type are compared.
    QVERIFY2(c.uploads[0].startsWith("Mivo Drop ") && c.uploads[0].contains(".tiff | image/tiff"),
             qPrintable(c.uploads[0]));
    // One file was in tmp while the upload ran, which shows that the image data passed through a
    // temporary file; the next check finds it gone.
    QCOMPARE(c.presentAtUpload.size(), 1);
    QVERIFY(QDir(c.dir.filePath("tmp")).entryList(QDir::Files).isEmpty());  // removed afterwards
    // Each image is about half the limit, but together they are one byte over it, so the total is
    // what gets refused.
    await(c.service.captureImageData(
        {QByteArray(kCaptureMaxBytes / 2 + 1, 'a'), QByteArray(kCaptureMaxBytes / 2, 'b')}));
    QCOMPARE(c.outcome(), QStringLiteral("error: Files can total up to 25 MB per upload."));
  }
};

// Runs the tests under a QCoreApplication, which gives the awaited tasks an event loop without
// needing a display.
QTEST_GUILESS_MAIN(CaptureServiceTest)
#include "CaptureServiceTest.moc"
