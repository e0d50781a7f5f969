// libvips is loaded when an image is first decoded, not with the program: before that the process
// holds none of it; the first image loads it, every later call answers the same library, and the
// images it makes are whole.
#include <QBuffer>
#include <QImage>
#include <QTest>

#include "Enrichment/ImageCodec.hpp"
#include "Enrichment/VipsImages.hpp"

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#undef signals
#include <vips/vips.h>
#define signals Q_SIGNALS

#include "Enrichment/VipsLibrary.hpp"
#include "LoadedObjects.hpp"

using namespace mivo;

namespace {

using mivo::testing::isLoaded;

QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(20, 120, 220, 128));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

class VipsLibraryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void loadsWithTheFirstImage() {
    const QString library = VipsLibrary::fileName();
    QVERIFY2(!isLoaded(library), qPrintable(library + QStringLiteral(" is loaded before any image")));
    // Bytes that are no image load nothing yet refuse as before.
    QVERIFY(!imagecodec::jpegFitting(QByteArray(), 64, 80));

    // A 400x100 picture fitted into 100 pixels: a JPEG 100 wide, its transparency flattened.
    const std::optional<QByteArray> jpeg = imagecodec::jpegFitting(png(400, 100), 100, 80);
    QVERIFY(isLoaded(library));
    QVERIFY(jpeg);
    const QImage fitted = QImage::fromData(*jpeg, "JPEG");
    QCOMPARE(fitted.size(), QSize(100, 25));
    const VipsLibrary* first = VipsLibrary::get();
    QVERIFY(first);
    QCOMPARE(VipsLibrary::get(), first);

    // The other users of the library: the grey pixels for text recognition and the thumbnail.
    const std::optional<imagecodec::GreyImage> grey = imagecodec::greyPixels(png(30, 20));
    QVERIFY(grey);
    QCOMPARE(grey->width, 30);
    QCOMPARE(grey->height, 20);
    QCOMPARE(grey->pixels.size(), 30 * 20);
    const SelfHostPreparedThumbnail thumbnail = prepareThumbnailData(png(2560, 1440));
    QCOMPARE(thumbnail.width, 1280);
    QCOMPARE(thumbnail.height, 720);
    QCOMPARE(QImage::fromData(thumbnail.jpeg, "JPEG").size(), QSize(1280, 720));
  }
};

QTEST_GUILESS_MAIN(VipsLibraryTest)
#include "VipsLibraryTest.moc"
