/*
 * Turns image bytes into a JPEG thumbnail, or into an analysis of size, colour and text, with
 * libvips doing the main decoding. Two free functions do the blocking work: prepareThumbnailData
 * throws when it fails, while analyzeImageData answers nullopt. The VipsImages coroutines run them
 * on the pool through offMain; the URL and file entries first obtain the bytes and then go through
 * thumbnailFromData.
 */
#include "Enrichment/VipsImages.hpp"

// glib names a member `signals`, Qt's keyword.
#undef signals
#include <vips/vips.h>
#define signals Q_SIGNALS

#include "Enrichment/VipsLibrary.hpp"

#include <QFile>
#include <QImage>

#include "Data/OffMain.hpp"

namespace mivo {

namespace {

using Error = SelfHostEnrichmentError;

// The loaded library; without it no image decodes.
const VipsLibrary& loadedVips() {
  const VipsLibrary* vips = VipsLibrary::get();
  if (!vips) throw Error(Error::Kind::undecodableImage);
  return *vips;
}

// Owns one reference to a vips image and drops it at the end of the scope, also when an Error is
// thrown. A move empties the source, so the reference is dropped once. out() releases nothing, so
// it is meant for an empty ref that a vips call fills.
struct ImageRef {
  VipsImage* image = nullptr;
  ImageRef() = default;
  explicit ImageRef(VipsImage* i) : image(i) {}
  ~ImageRef() {
    if (image) g_object_unref(image);
  }
  ImageRef(const ImageRef&) = delete;
  ImageRef& operator=(const ImageRef&) = delete;
  ImageRef(ImageRef&& other) noexcept : image(std::exchange(other.image, nullptr)) {}
  VipsImage** out() { return &image; }
};

// The average of a copy at most 64 pixels on its longest side, alpha premultiplied, so that
// transparent parts count as black.
std::optional<QString> dominantColor(const QByteArray& bytes) {
  // Qt decodes here, not vips: an image that only vips can read gets no colour, yet its thumbnail
  // or analysis still succeeds.
  const QImage image = QImage::fromData(bytes);
  if (image.isNull()) return std::nullopt;
  // Four bytes per pixel in the order R, G, B, A, of which the loop sums the first three. White at
  // alpha 128 is stored as 128, 128, 128 and so counts as #808080.
  const QImage small = image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (small.isNull()) return std::nullopt;
  double sums[3] = {0, 0, 0};
  for (int y = 0; y < small.height(); ++y) {
    const uchar* row = small.constScanLine(y);
    for (int x = 0; x < small.width(); ++x)
      for (int c = 0; c < 3; ++c) sums[c] += row[x * 4 + c];
  }
  const double count = static_cast<double>(small.width()) * small.height();
  const auto channel = [&](int c) { return static_cast<int>(std::lround(sums[c] / count)); };
  return QString::asprintf("#%02x%02x%02x", channel(0), channel(1), channel(2));
}

}  // namespace

SelfHostPreparedThumbnail prepareThumbnailData(const QByteArray& bytes) {
  if (bytes.size() > kLargestImageBytes) throw Error(Error::Kind::imageTooLarge);
  const VipsLibrary& vips = loadedVips();
  ImageRef thumbnail;
  // VIPS_SIZE_DOWN only shrinks: 4000 × 3000 becomes 1280 × 960, while 800 × 600 keeps its size.
  // The nullptr ends the list of named options.
  if (bytes.isEmpty() ||
      vips.thumbnailBuffer(const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size()),
                           thumbnail.out(), 1280, "height", 1280, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
    vips.errorClear();
    throw Error(Error::Kind::undecodableImage);
  }
  ImageRef flat;
  // JPEG has no alpha channel. With no background given, vips flattens onto black, which matches
  // how dominantColor counts transparent parts.
  if (vips.hasAlpha(thumbnail.image) && vips.flatten(thumbnail.image, flat.out(), nullptr) != 0) {
    vips.errorClear();
    throw Error(Error::Kind::undecodableImage);
  }
  VipsImage* encodable = flat.image ? flat.image : thumbnail.image;
  void* buffer = nullptr;
  size_t length = 0;
  if (vips.jpegSaveBuffer(encodable, &buffer, &length, "Q", 85, nullptr) != 0) {
    vips.errorClear();
    throw Error(Error::Kind::undecodableImage);
  }
  SelfHostPreparedThumbnail prepared;
  // QByteArray copies the bytes, so the buffer that vips allocated can be freed right after.
  prepared.jpeg = QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(length));
  g_free(buffer);
  prepared.width = vips.width(thumbnail.image);
  prepared.height = vips.height(thumbnail.image);
  prepared.dominantColor = dominantColor(bytes);
  // Calls that succeed may still leave messages in the vips error buffer, which would otherwise
  // pile up.
  vips.errorClear();
  return prepared;
}

// Text is the optional part: without a recognizer, or when a conversion step fails, the size and
// colour are still returned and the text stays as it was initialised.
std::optional<SelfHostImageAnalysis> analyzeImageData(const QByteArray& bytes, TextRecognizer* recognizer) {
  if (bytes.isEmpty() || bytes.size() > kLargestImageBytes) return std::nullopt;
  const VipsLibrary* library = VipsLibrary::get();
  if (!library) return std::nullopt;
  const VipsLibrary& vips = *library;
  // Vips reads pixels from these bytes on demand, so `bytes` must outlive `full` and the images
  // made from it. An image that opens here can still fail later, when its pixels are needed.
  ImageRef full(vips.imageFromBuffer(bytes.constData(), static_cast<size_t>(bytes.size()), "", nullptr));
  if (!full.image) {
    vips.errorClear();
    return std::nullopt;
  }
  SelfHostImageAnalysis analysis;
  analysis.width = vips.width(full.image);
  analysis.height = vips.height(full.image);
  analysis.dominantColor = dominantColor(bytes);
  if (recognizer) {
    ImageRef srgb;
    ImageRef cast;
    ImageRef flat;
    VipsImage* source = full.image;
    if (vips.hasAlpha(source)) {
      // On the default black background, dark text over transparency would vanish. The single 255
      // applies to every band. If flattening fails, the source keeps its alpha, which the band
      // extraction below leaves out.
      VipsArrayDouble* white = vips.doubles(1, 255.0);
      if (vips.flatten(source, flat.out(), "background", white, nullptr) == 0) source = flat.image;
      vips.areaUnref(VIPS_AREA(white));
    }
    // The order matters: each step reads the image the one before it filled, and && stops at the
    // first failure. The recognizer needs one byte per channel, hence the cast, and three bands
    // must exist before bands 0 to 2 are taken.
    if (vips.colourspace(source, srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) == 0 &&
        vips.castUchar(srgb.image, cast.out(), nullptr) == 0 && vips.bands(cast.image) >= 3) {
      ImageRef rgb;
      if (vips.extractBand(cast.image, rgb.out(), 0, "n", 3, nullptr) == 0) {
        size_t size = 0;
        if (void* memory = vips.writeToMemory(rgb.image, &size)) {
          const QByteArray pixels(static_cast<const char*>(memory), static_cast<qsizetype>(size));
          g_free(memory);
          const int width = vips.width(rgb.image);
          // The written rows are packed without padding, so the stride is three bytes per pixel:
          // 100 pixels make 300 bytes.
          analysis.text = recognizer->recognize(pixels, width, vips.height(rgb.image), width * 3);
        }
      }
    }
  }
  vips.errorClear();
  return analysis;
}

VipsImages::VipsImages(QThreadPool& pool, CheckedWebFetch& web, std::shared_ptr<TextRecognizer> recognizer)
    : pool_(pool), web_(web), recognizer_(std::move(recognizer)) {}

QCoro::Task<SelfHostPreparedThumbnail> VipsImages::thumbnailFromURL(QUrl url) {
  if (url.isLocalFile()) throw Error(Error::Kind::notAnImage);
  // prepareThumbnailData accepts exactly kLargestImageBytes, so the fetch is allowed one byte
  // more: a body that reaches it is too large.
  const CheckedWebAnswer answer =
      co_await web_.get(url, "image/*", std::chrono::seconds(20), kLargestImageBytes + 1);
  if (answer.status < 200 || answer.status > 299) throw Error(Error::Kind::badResponse);
  // An answer without a content type passes; decoding then decides whether it is an image.
  if (!answer.contentType.isEmpty() && !answer.contentType.startsWith(QLatin1String("image/")))
    throw Error(Error::Kind::notAnImage);
  SelfHostPreparedThumbnail prepared = co_await thumbnailFromData(answer.body);
  co_return prepared;
}

QCoro::Task<SelfHostPreparedThumbnail> VipsImages::thumbnailFromFile(QString path) {
  auto read = [path] {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    // Checked before reading, so that an oversized file is not loaded into memory.
    if (file.size() > kLargestImageBytes) throw Error(Error::Kind::imageTooLarge);
    return file.readAll();
  };
  QByteArray bytes = co_await offMain(pool_, std::move(read));
  SelfHostPreparedThumbnail prepared = co_await thumbnailFromData(std::move(bytes));
  co_return prepared;
}

QCoro::Task<SelfHostPreparedThumbnail> VipsImages::thumbnailFromData(QByteArray bytes) {
  // The job owns the bytes, so they stay valid on the pool thread whatever the caller does with
  // its own.
  auto prepare = [bytes = std::move(bytes)] { return prepareThumbnailData(bytes); };
  SelfHostPreparedThumbnail prepared = co_await offMain(pool_, std::move(prepare));
  co_return prepared;
}

QCoro::Task<std::optional<SelfHostImageAnalysis>> VipsImages::analyze(QByteArray bytes) {
  // The pool may still run it once the images' owner is gone (the quit): it holds the recognizer.
  auto work = [bytes = std::move(bytes), recognizer = recognizer_] {
    return analyzeImageData(bytes, recognizer.get());
  };
  std::optional<SelfHostImageAnalysis> analysis = co_await offMain(pool_, std::move(work));
  co_return analysis;
}

}  // namespace mivo
