#include "LocalAI/Models/HttpModelFileDownloader.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslConfiguration>
#include <chrono>
#include <utility>

#include "Data/BoundedReplyBody.hpp"
#include "Data/ReplyFinished.hpp"
#include "Data/SignalOrEnd.hpp"
#include "LocalAI/Models/OfflineModelTypes.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

namespace {

constexpr qint64 kMaxManifestBytes = static_cast<qint64>(mivo_base::answer_budget::kModelManifest);

struct ResumeData {
  QString url;
  QString validator;  // the ETag, else the Last-Modified date
};

std::optional<ResumeData> readResumeData(const QString& path, const QUrl& source) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || file.size() > 64LL * 1024) return std::nullopt;
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  ResumeData data{object.value(QStringLiteral("url")).toString(),
                  object.value(QStringLiteral("validator")).toString()};
  if (data.url != source.toString() || data.validator.isEmpty()) return std::nullopt;
  return data;
}

void writeResumeData(const QString& path, const ResumeData& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QJsonDocument(QJsonObject{{QStringLiteral("url"), data.url},
                                       {QStringLiteral("validator"), data.validator}})
                 .toJson(QJsonDocument::Compact));
  file.commit();
}

// The first byte of a 206 answer's "Content-Range: bytes a-b/n", or -1.
qint64 contentRangeStart(const QByteArray& header) {
  static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
  const auto match = pattern.match(QString::fromLatin1(header.trimmed()));
  return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Aborts outside the reply's own signal, and only while it still runs.
void abortLater(QNetworkReply* reply) {
  QMetaObject::invokeMethod(
      reply,
      [guard = QPointer<QNetworkReply>(reply)] {
        if (guard && guard->isRunning()) guard->abort();
      },
      Qt::QueuedConnection);
}

QString statusText(int status) { return QStringLiteral("The server answered with status %1.").arg(status); }

}  // namespace

bool systemNetworkIsMetered() {
  const QNetworkInformation* info = QNetworkInformation::instance();
  return info != nullptr && info->supports(QNetworkInformation::Feature::Metered) && info->isMetered();
}

QNetworkRequest modelRequest(const QUrl& url, const ModelNetworkOptions& options, int timeoutMs) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(timeoutMs);
  if (!options.extraCertificates.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(options.extraCertificates);
    request.setSslConfiguration(ssl);
  }
  return request;
}

HttpModelFileDownloader::HttpModelFileDownloader(ModelNetworkOptions options) : options_(std::move(options)) {
  if (!options_.isMetered) options_.isMetered = systemNetworkIsMetered;
}

HttpModelFileDownloader::~HttpModelFileDownloader() = default;

QNetworkAccessManager& HttpModelFileDownloader::network() {
  if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
  return *network_;
}

void HttpModelFileDownloader::cancel() {
  if (!running_) return;
  cancelled_ = true;
  if (active_) active_->abort();
  const std::unique_ptr<OutsideWaits> ending = std::exchange(pauses_, std::make_unique<OutsideWaits>());
  ending->end();
}

QCoro::Task<void> HttpModelFileDownloader::download(QUrl source, QString destination, QString resumeDataPath,
                                                    bool wiFiOnly, qint64 expectedBytes, Progress progress) {
  cancelled_ = false;
  running_ = true;
  runningWiFiOnly_ = wiFiOnly;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{running_};

  // Wi-Fi only: wait while the network is metered.
  while (wiFiOnly && options_.isMetered()) {
    if (cancelled_) throw OfflineModelCancelled();
    co_await limitOrEnd(pauses_->ref(), std::chrono::milliseconds(options_.meteredPollMs));
  }
  if (cancelled_) throw OfflineModelCancelled();

  // The partial file lives beside its resume data, so it outlasts a failed run's staging folder.
  const QString partPath = resumeDataPath + QStringLiteral(".part");
  QDir().mkpath(QFileInfo(partPath).absolutePath());
  if (!QDir().mkpath(QFileInfo(destination).absolutePath())) {
    throw OfflineModelFailure(
        QStringLiteral("The folder for “%1” couldn’t be created.").arg(QFileInfo(destination).fileName()));
  }
  const auto resume = readResumeData(resumeDataPath, source);
  qint64 offset = resume ? QFileInfo(partPath).size() : 0;
  if (!QFileInfo::exists(partPath)) offset = 0;
  // A partial file already past the size is no part of this file: the transfer starts over.
  if (offset > expectedBytes) offset = 0;
  const QString fileName = QFileInfo(destination).fileName();
  const QString oversized = QStringLiteral(
                                "The server sent more of “%1” than its %2 bytes; Mivo stopped the "
                                "transfer.")
                                .arg(fileName)
                                .arg(expectedBytes);

  QNetworkRequest request = modelRequest(source, options_, options_.idleTimeoutMs);
  if (resume && offset > 0) {
    request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
    request.setRawHeader("If-Range", resume->validator.toUtf8());
  }
  QFile part(partPath);
  QString failure;
  qint64 expected = -1;
  QElapsedTimer sinceReport;
  sinceReport.start();
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network().get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  active_ = reply.get();
  QNetworkReply* raw = reply.get();
  raw->setReadBufferSize(BoundedReplyBody::kReadBufferBytes);
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&, raw] {
    if (!failure.isEmpty() || part.isOpen()) return;
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    bool append = false;
    if (status == 206 && offset > 0 && contentRangeStart(raw->rawHeader("Content-Range")) == offset) {
      append = true;
    } else if (status == 200) {
      offset = 0;
    } else if (status >= 300 && status < 400) {
      return;  // a redirect; the next answer brings the file
    } else if (status == 416) {
      // The partial file no longer fits the file on the server: the next try starts over.
      QFile::remove(partPath);
      QFile::remove(resumeDataPath);
      failure = statusText(status);
      abortLater(raw);
      return;
    } else {
      failure = statusText(status);
      abortLater(raw);
      return;
    }
    if (length > 0 && offset + length > expectedBytes) {
      failure = oversized;
      abortLater(raw);
      return;
    }
    if (!part.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
      failure = QStringLiteral("The file “%1” couldn’t be written: %2")
                    .arg(QFileInfo(partPath).fileName(), part.errorString());
      abortLater(raw);
      return;
    }
    expected = length > 0 ? offset + length : -1;
    QString validator = QString::fromLatin1(raw->rawHeader("ETag"));
    if (validator.isEmpty()) validator = QString::fromLatin1(raw->rawHeader("Last-Modified"));
    if (!validator.isEmpty() && !validator.startsWith(QLatin1String("W/"))) {
      writeResumeData(resumeDataPath, {source.toString(), validator});
    } else {
      QFile::remove(resumeDataPath);
    }
  });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
    if (!part.isOpen() || !failure.isEmpty()) return;
    if (part.pos() + raw->bytesAvailable() > expectedBytes) {
      failure = oversized;
      part.close();
      abortLater(raw);
      return;
    }
    const QByteArray chunk = raw->readAll();
    if (part.write(chunk) != chunk.size()) {
      failure = QStringLiteral("The file “%1” couldn’t be written: %2")
                    .arg(QFileInfo(partPath).fileName(), part.errorString());
      part.close();
      abortLater(raw);
      return;
    }
    if (progress && sinceReport.elapsed() >= 100) {
      sinceReport.restart();
      progress(part.pos(), expected);
    }
  });

  // A cancel's abort finishes the reply inside its call, which resumes the wait there.
  co_await replyFinished(raw);
  raw->disconnect();
  if (part.isOpen()) {
    if (raw->bytesAvailable() > 0 && failure.isEmpty()) {
      if (part.pos() + raw->bytesAvailable() > expectedBytes) {
        failure = oversized;
      } else {
        part.write(raw->readAll());
      }
    }
    part.close();
  }
  active_.clear();
  const bool wasCancelled = cancelled_;
  if (wasCancelled) throw OfflineModelCancelled();
  if (!failure.isEmpty()) throw OfflineModelFailure(failure);
  if (raw->error() != QNetworkReply::NoError) throw OfflineModelFailure(raw->errorString());
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 200 && status != 206) throw OfflineModelFailure(statusText(status));
  if (expected >= 0 && QFileInfo(partPath).size() != expected) {
    throw OfflineModelFailure(
        QStringLiteral("The transfer of “%1” ended early.").arg(QFileInfo(destination).fileName()));
  }
  if (QFileInfo::exists(destination) && !QFile::remove(destination)) {
    throw OfflineModelFailure(
        QStringLiteral("The file “%1” couldn’t be replaced.").arg(QFileInfo(destination).fileName()));
  }
  if (!QFile::rename(partPath, destination)) {
    throw OfflineModelFailure(
        QStringLiteral("The file “%1” couldn’t be moved into place.").arg(QFileInfo(destination).fileName()));
  }
  QFile::remove(resumeDataPath);
  if (progress) progress(QFileInfo(destination).size(), expected);
}

HttpManifestLoader::HttpManifestLoader(ModelNetworkOptions options) : options_(std::move(options)) {}

HttpManifestLoader::~HttpManifestLoader() = default;

QCoro::Task<QByteArray> HttpManifestLoader::loadManifest(QUrl url) {
  if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      network_->get(modelRequest(url, options_, 60'000)), [](QNetworkReply* r) { r->deleteLater(); });
  QNetworkReply* raw = reply.get();
  BoundedReplyBody body(*raw, kMaxManifestBytes);
  if (!co_await replyDone(*raw, loads_->ref())) {
    raw->abort();
    throw OfflineModelCancelled();
  }
  if (body.tooLarge()) throw OfflineModelFailure(QStringLiteral("The offline model manifest is too large."));
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (raw->error() != QNetworkReply::NoError && (status < 200 || status >= 300)) {
    if (status != 0) throw OfflineModelFailure(statusText(status));
    throw OfflineModelFailure(raw->errorString());
  }
  if (status < 200 || status >= 300) throw OfflineModelFailure(statusText(status));
  co_return body.take();
}

void HttpManifestLoader::cancel() {
  const std::unique_ptr<OutsideWaits> ending = std::exchange(loads_, std::make_unique<OutsideWaits>());
  ending->end();
}

}  // namespace mivo
