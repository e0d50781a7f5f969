// Thumbnails and image analysis over real images: the size limits, the dominant
// colour (transparency counts as black), undecodable bytes, text read by tesseract, and a
// recognition the pool still runs after the images' owner let go.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <memory>

#include "Enrichment/TesseractTextRecognizer.hpp"
#include "Enrichment/VipsImages.hpp"
#include "mivo_base/mutex.hpp"

using namespace mivo;

namespace {

// A failed write ends the whole program through qFatal, so no test goes on with empty or cut-off
// bytes and blames the decoder for them.
QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) qFatal("cannot encode a test image");
  return bytes;
}

// A new QImage holds uninitialised pixels, so the fill must cover it before use. The default
// format has no alpha channel, so a transparent colour needs a format such as ARGB32 passed in.
QImage filled(int width, int height, QColor color, QImage::Format format = QImage::Format_RGB32) {
  QImage image(width, height, format);
  image.fill(color);
  return image;
}

// A recognizer whose recognition waits until the test lets it go, and which tells whether it was
// still there when the recognition ended.
struct RecognitionGate {
  mivo_base::Mutex lock;
  // Both directions share this one condition variable: the test waits on it for entered, the
  // recognizer for released. Each wait therefore checks its own flag and not just the wake-up.
  mivo_base::CondVar changed;
  bool entered GUARDED_BY(lock) = false;
  bool released GUARDED_BY(lock) = false;
  // These two are atomic because they are read and written without the lock, and from different
  // threads.
  std::atomic<bool> destroyed = false;
  std::atomic<bool> aliveAtEnd = false;
  // Calling this twice does no harm, since the flag only goes from false to true. The test relies
  // on that: it releases by hand and again when its scope ends.
  void release() {
    {
      const mivo_base::MutexLock hold(lock);
      released = true;
    }
    changed.notify_all();
  }
  bool waitUntilEntered() {
    const mivo_base::MutexLock hold(lock);
    // The time limit turns a recognition that never starts into a false result, and so a failed
    // check, not a test that hangs.
    return changed.wait_for(lock, std::chrono::seconds(30), [this]() REQUIRES(lock) { return entered; });
  }
};

class HeldRecognizer final : public TextRecognizer {
 public:
  explicit HeldRecognizer(std::shared_ptr<RecognitionGate> gate) : gate_(std::move(gate)) {}
  ~HeldRecognizer() override { gate_->destroyed = true; }
  QString recognize(const QByteArray&, int, int, int) override {
    // The local copy keeps the gate alive even if this recognizer is destroyed during the wait, so
    // the lines after it can still record that.
    const std::shared_ptr<RecognitionGate> gate = gate_;  // read before the wait
    {
      const mivo_base::MutexLock hold(gate->lock);
      gate->entered = true;
      gate->changed.notify_all();
      // The wait gives up the lock while it sleeps, which lets release() set the flag. If the
      // release came first, the condition already holds and the wait returns at once.
      gate->changed.wait(gate->lock, [&gate]() REQUIRES(gate->lock) { return gate->released; });
    }
    gate->aliveAtEnd = !gate->destroyed;
    return QStringLiteral("held");
  }
  QStringList recognizeLines(const QByteArray&) override { return {}; }

 private:
  std::shared_ptr<RecognitionGate> gate_;
};

}  // namespace

class VipsImagesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void thumbnailSizes_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("thumbnail");
    // The longer side comes down to 1280 and the other follows: 3000 * 1280 / 4000 = 960. In the
    // next row 1000 * 1280 / 3000 = 426.67 rounds to 427.
    QTest::newRow("large") << QSize(4000, 3000) << QSize(1280, 960);
    QTest::newRow("tall") << QSize(1000, 3000) << QSize(427, 1280);
    QTest::newRow("small stays") << QSize(200, 100) << QSize(200, 100);
  }
  void thumbnailSizes() {
    QFETCH(QSize, stored);
    QFETCH(QSize, thumbnail);
    const SelfHostPreparedThumbnail prepared =
        prepareThumbnailData(encoded(filled(stored.width(), stored.height(), QColor(10, 20, 30)), "png"));
    QCOMPARE(QSize(int(prepared.width), int(prepared.height)), thumbnail);
    // One flat colour makes the answer exact: 10, 20, 30 in hexadecimal is 0a, 14, 1e.
    QCOMPARE(prepared.dominantColor, QStringLiteral("#0a141e"));
    const QImage jpeg = QImage::fromData(prepared.jpeg, "JPEG");
    QCOMPARE(jpeg.size(), thumbnail);
  }

  void transparencyIsBlack() {
    const QByteArray clear = encoded(filled(50, 50, Qt::transparent, QImage::Format_ARGB32), "png");
    QCOMPARE(prepareThumbnailData(clear).dominantColor, QStringLiteral("#000000"));
    QCOMPARE(analyzeImageData(clear, nullptr)->dominantColor, QStringLiteral("#000000"));
  }

  void limitsAndBadBytes() {
    QByteArray large = encoded(filled(10, 10, Qt::white), "png");
    // The zeros follow a complete PNG, so the picture itself stays decodable and size is the only
    // ground for refusing it. The total is one byte over the limit.
    large.append(QByteArray(kLargestImageBytes + 1 - large.size(), '\0'));
    try {
      (void)prepareThumbnailData(large);
      QFAIL("an image over 10 MiB was accepted");
    } catch (const SelfHostEnrichmentError& error) {
      QCOMPARE(error.kind(), SelfHostEnrichmentError::Kind::imageTooLarge);
    }
    large.chop(1);  // exactly 10 MiB is decoded
    QCOMPARE(prepareThumbnailData(large).width, 10);
    const QByteArray noise = QByteArray(4096, '\x5a');
    try {
      (void)prepareThumbnailData(noise);
      QFAIL("random bytes were accepted");
    } catch (const SelfHostEnrichmentError& error) {
      QCOMPARE(error.kind(), SelfHostEnrichmentError::Kind::undecodableImage);
    }
    // The same bytes that make prepareThumbnailData throw give an empty result here.
    QVERIFY(!analyzeImageData(noise, nullptr));
  }

  void textIsRead() {
    QImage page = filled(900, 240, Qt::white);
    QPainter painter(&page);
    QFont font = painter.font();
    font.setPixelSize(72);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(page.rect(), Qt::AlignCenter, QStringLiteral("HELLO WORLD"));
    // Painting must end before the page is encoded, while the painter no longer holds the image.
    painter.end();
    TesseractTextRecognizer recognizer;
    const auto analysis = analyzeImageData(encoded(page, "png"), &recognizer);
    QVERIFY(analysis);
    QVERIFY2(analysis->text.contains(QStringLiteral("HELLO")), qPrintable(analysis->text));
    QCOMPARE(analyzeImageData(encoded(filled(300, 300, Qt::white), "png"), &recognizer)->text, QString());
  }

  // The images go (the quit) while the pool still reads an image's text: the recognizer stays until
  // that read ends, and goes with it.
  void aRecognitionUnderWayOutlivesTheImages() {
    QThreadPool pool;
    QNetworkAccessManager network;
    CheckedWebFetch web(network);
    const auto gate = std::make_shared<RecognitionGate>();
    // Let go before the pool waits for it, also when a check below fails.
    const std::unique_ptr<RecognitionGate, void (*)(RecognitionGate*)> letGo(
        gate.get(), [](RecognitionGate* g) { g->release(); });
    auto images = std::make_unique<VipsImages>(pool, web, std::make_shared<HeldRecognizer>(gate));
    auto analysis = images->analyze(encoded(filled(40, 40, Qt::white), "png"));
    // The images may only go once the recognizer is inside its wait; dropped earlier, they would
    // not test a recognition under way.
    QVERIFY(gate->waitUntilEntered());
    images.reset();
    // The test kept no reference to the recognizer, so its survival here shows that the running
    // work holds one.
    QVERIFY(!gate->destroyed);
    gate->release();
    QTRY_VERIFY(analysis.isReady());
    QVERIFY(gate->aliveAtEnd);
    // This is polled because the last reference may be dropped on a pool thread a moment after the
    // result is ready.
    QTRY_VERIFY(gate->destroyed);
  }
};

// Drawing text needs Qt's fonts, and so a GUI application, which the guiless main would not set
// up.
QTEST_MAIN(VipsImagesTest)
#include "VipsImagesTest.moc"
