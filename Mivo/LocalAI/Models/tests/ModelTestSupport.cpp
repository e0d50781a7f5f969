/*
 * Builds model files with matching manifests and serves them over HTTPS on localhost. Each
 * connection is wrapped in TLS, its bytes are gathered until the request head is complete, and
 * answer() logs the request and picks a 404, a planned 500, the whole body or a range. The public
 * maps steer these answers and are used up as requests come in, so a planned failure gives way to
 * a normal answer. Each answer ends its connection. The server works through the event loop of its
 * thread, so a waiting test must keep that loop turning.
 */
#include "ModelTestSupport.hpp"

#include "TestSupport.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSslSocket>
#include <QTimer>

namespace mivo::testing {

QByteArray sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

OfflineModelManifest manifestFor(const QString& modelID, const QMap<QString, QByteArray>& files,
                                 const QString& version) {
  OfflineModelManifest manifest{1, modelID, version, 0, {}};
  for (auto it = files.begin(); it != files.end(); ++it) {
    manifest.files.push_back({it.key(), it.value().size(), QString::fromLatin1(sha256Hex(it.value()))});
    // Summed from the same bytes as the entries, so total and entries agree: 300000 and 12 bytes
    // give 300012.
    manifest.totalSize += it.value().size();
  }
  return manifest;
}

// The manifest is written as given and not derived from the files, so a test can pair files with a
// manifest that does not fit them.
void writeInstalled(const QString& folder, const QMap<QString, QByteArray>& files,
                    const OfflineModelManifest& manifest) {
  for (auto it = files.begin(); it != files.end(); ++it) {
    const QString path = QDir(folder).filePath(it.key());
    // Keys may name subfolders, as "notes/LICENSE" does, and QFile does not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(it.value());
  }
  QFile file(QDir(folder).filePath(QStringLiteral("manifest.json")));
  if (file.open(QIODevice::WriteOnly)) file.write(manifest.encode());
}

ModelFileServer::ModelFileServer() {
  TestTlsIdentity identity =
      makeTestTlsIdentity(dir_, QStringLiteral("localhost"), QStringLiteral("DNS:localhost"));
  certificate_ = std::move(identity.certificate);
  key_ = std::move(identity.key);
  // Port 0 lets the system choose a free port; url() reads the chosen one.
  listen(QHostAddress::LocalHost, 0);
}

QUrl ModelFileServer::url(const QString& path) const {
  return QUrl(QStringLiteral("https://localhost:%1/%2").arg(serverPort()).arg(path));
}

// Takes over the raw descriptor because TLS needs a QSslSocket; certificate and key must be set
// before encryption starts.
void ModelFileServer::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  socket->setSocketDescriptor(descriptor);
  socket->setLocalCertificate(certificate_);
  socket->setPrivateKey(key_);
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
    *buffer += socket->readAll();
    // A head can arrive in several reads, so nothing is answered before its closing blank line.
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer->left(end);
    buffer->clear();
    answer(socket, head);
  });
  connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  socket->startServerEncryption();
}

void ModelFileServer::answer(QSslSocket* socket, const QByteArray& head) {
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  // The leading slash is dropped so that the path matches the keys of `files`.
  Request request{QUrl::fromPercentEncoding(first.value(1).mid(1)), {}, {}};
  for (const QByteArray& line : lines.mid(1)) {
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = line.left(colon).trimmed().toLower(), value = line.mid(colon + 1).trimmed();
    if (name == "range") request.range = value;
    if (name == "if-range") request.ifRange = value;
  }
  // Logged before any failure is played, so tests also see the tries that failed.
  requests.push_back(request);
  const auto send = [socket](const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
    socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  };
  if (!files.contains(request.path)) return send("404 Not Found", {}, "missing");
  if (failuresBefore.value(request.path) > 0) {
    --failuresBefore[request.path];
    return send("500 Internal Server Error", {}, "broken");
  }
  const Served& served = files[request.path];
  qint64 start = 0;
  // A range counts only without If-Range or with one equal to the current ETag; otherwise the
  // whole file goes out with 200. For "bytes=150000-" the dash is at index 12, so six characters
  // are read as the start.
  if (request.range.startsWith("bytes=") && (request.ifRange.isEmpty() || request.ifRange == served.etag)) {
    start = request.range.mid(6, request.range.indexOf('-') - 6).toLongLong();
    if (start >= served.body.size()) start = 0;
  }
  const QByteArray body = served.body.mid(start);
  QByteArray headers = served.etag.isEmpty() ? QByteArray() : "ETag: " + served.etag + "\r\n";
  QByteArray status = "200 OK";
  if (start > 0) {
    status = "206 Partial Content";
    headers += "Content-Range: bytes " + QByteArray::number(start) + '-' +
               QByteArray::number(served.body.size() - 1) + '/' + QByteArray::number(served.body.size()) +
               "\r\n";
  }
  // The length announced is that of the uncut body, so a cut shows to the client as a broken
  // transfer.
  socket->write("HTTP/1.1 " + status + "\r\n" + headers +
                "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
  Q_EMIT bodyStarted(request.path);
  qint64 limit = body.size();
  // take() removes the entry, so the next request for the path is served in full.
  if (cutAfter.contains(request.path)) limit = std::min(limit, cutAfter.take(request.path));
  if (pieceBytes <= 0) {
    socket->write(body.left(limit));
    socket->disconnectFromHost();
    return;
  }
  // Owned by the socket, so the timer ends with the connection.
  auto* timer = new QTimer(socket);
  auto sent = std::make_shared<qint64>(0);
  QPointer<QSslSocket> guard(socket);
  connect(timer, &QTimer::timeout, socket, [this, guard, timer, body, limit, sent] {
    if (!guard) return;
    const qint64 n = std::min(pieceBytes, limit - *sent);
    guard->write(body.mid(*sent, n));
    *sent += n;
    if (*sent >= limit) {
      timer->stop();
      guard->disconnectFromHost();
    }
  });
  timer->start(pieceDelayMs);
}

}  // namespace mivo::testing
