/*
 * Builds what the backend tests run against: real services over temporary settings, two scripted
 * loopback servers, a port held closed and a child server process. An Environment wires the
 * services together, and useSelfHost then points them at a server's address, fingerprint and
 * token. The two fake servers work through socket signals on the test's thread, so they answer
 * only while that thread turns its event loop. ServerProcess instead blocks its caller until the
 * child reports its address or the wait fails.
 */
#include "TestSupport.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"

namespace mivo::testing {

// The order is fixed by what each service needs: context() dereferences `defaults` and `secrets`,
// so both exist before the factory and the client are built from it, and the client also takes the
// factory.
Environment::Environment(CoreClientFactory::Builder builder) {
  DataComposition::sizeForWaitingWork(pool);
  defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
  secrets = std::make_unique<SelfHostSecretStore>(keychain, *defaults);
  cores = std::make_unique<CoreClientFactory>(context(), dir.filePath(QStringLiteral("Mivo")),
                                              QStringLiteral("2.4"), std::move(builder));
  client = std::make_unique<V2ProductionAPIClient>(context(), *cores, pool, QStringLiteral("2.4"));
}

Environment::~Environment() {
  // Without an application object no event loop can finish a reply, so none may be left by then.
  // While the application lives, replies may still be open here. The check is compiled out of
  // builds without Qt's assertions.
  Q_ASSERT_X(QCoreApplication::instance() || client->network().findChildren<QNetworkReply*>().isEmpty(),
             "Environment", "requests under way after the application object: call endRequests() before");
  // The client goes while the factory and the pool it was given still exist. The explicit wait
  // matters because `pool` is declared early and so destroyed late: its own destructor would wait
  // for running work only after the factory, secrets and settings were gone.
  client.reset();
  pool.waitForDone();
}

void Environment::endRequests() {
  client->cutOff();
  QDeadlineTimer deadline(5000);
  // Replies are children of the network manager until deleted, so an empty list means the teardown
  // is complete. The deadline bounds the wait at five seconds.
  while (!client->network().findChildren<QNetworkReply*>().isEmpty() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // processEvents can leave deleteLater objects waiting for an outer event loop; this destroys
  // them now, for all receivers of this thread.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Environment::useSelfHost(const QString& baseURL, const std::optional<QString>& fingerprint,
                              const QString& token) {
  defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
  defaults->setString(QString::fromLatin1(kSelfHostedBaseURLKey), baseURL);
  // Without a fingerprint the key is removed, so that one stored by an earlier call is not paired
  // with the new address.
  if (fingerprint) {
    defaults->setString(QString::fromLatin1(kSelfHostedFingerprintKey), *fingerprint);
  } else {
    defaults->remove(QString::fromLatin1(kSelfHostedFingerprintKey));
  }
  secrets->keychainWriteDelete(token, QString::fromLatin1(kPairingTokenAccount));
  // Comes last, once the address, fingerprint and token are all stored.
  cores->resetSharedCoreClient();
}

// Gives the first match. A missing header and one sent with an empty value both return an empty
// array; hasHeader tells them apart.
QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
  for (const auto& entry : headers) {
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QString writeExecutable(const QString& path, const QByteArray& script) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  // A short write counts as a failure too.
  if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size()) return {};
  // Closed before the path is handed out: Linux refuses to run a file that is still open for
  // writing.
  file.close();
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    return {};
  return path;
}

// The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname reads it
// back. SOCK_CLOEXEC keeps programs started by the test from inheriting the socket and holding the
// port after this object is gone.
ClosedPort::ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    qFatal("no loopback port to hold closed");
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) ::close(fd_);
}

FakeHttpServer::FakeHttpServer(std::function<ScriptedAnswer(const RecordedRequest&)> handler)
    : handler_(std::move(handler)) {
  server_.listen(QHostAddress::LocalHost, 0);
  // One signal may stand for several waiting connections, so the queue is drained.
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
  });
}

QString FakeHttpServer::baseURL() const {
  return QStringLiteral("http://127.0.0.1:%1/v2").arg(server_.serverPort());
}

void FakeHttpServer::serve(QTcpSocket* socket) {
  // A handler may turn the event loop (a write made while a listing is held), in which the client
  // can give up on the request. Its socket is then deleted only after the handler's readyRead has
  // returned, since the socket's own code still runs after the slot.
  struct Connection {
    QByteArray buffer;
    bool serving = false;
    bool gone = false;
  };
  // Both slots capture this state, so it lives as long as their connections to the socket.
  auto connection = std::make_shared<Connection>();
  QByteArray* const buffer = &connection->buffer;
  connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection, buffer] {
    *buffer += socket->readAll();
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    // TCP may deliver a request in pieces; the buffer grows until the blank line after the headers
    // has arrived.
    if (end < 0) return;
    RecordedRequest request;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer->left(end).split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    request.method = start.value(0);
    request.target = start.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon < 0) continue;
      const QByteArray name = lines[i].left(colon).trimmed(), value = lines[i].mid(colon + 1).trimmed();
      request.headers.push_back({name, value});
      if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    // With the headers ending at 100 and a body of 20 bytes, 124 bytes are needed. At 110 the slot
    // returns and the next readyRead parses from the start again; nothing is recorded before the
    // request is complete.
    if (buffer->size() < end + 4 + length) return;
    request.body = buffer->mid(end + 4, length);
    // Recorded before the handler runs, so a handler that looks at `requests` finds the current
    // one already in it.
    requests.push_back(request);
    connection->serving = true;
    qWarning() << "DBG serve" << socket << request.method << request.target;
    const ScriptedAnswer answer = handler_(request);
    qWarning() << "DBG served" << socket << connection->gone;
    connection->serving = false;
    // The disconnected slot only set the flag, so the deletion it put off is requested here and no
    // answer is written.
    if (connection->gone) {
      socket->deleteLater();
      return;
    }
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) +
                       " Answer\r\nContent-Type: " + answer.contentType + "\r\n";
    for (const auto& [name, value] : answer.headers) reply += name + ": " + value + "\r\n";
    buffer->clear();
    // With no Content-Length, the client can tell the end of the body only by the connection
    // closing.
    if (answer.endless) {
      // Written as the client reads: the socket's own buffer stays small.
      socket->write(reply + "Connection: close\r\n\r\n" + answer.body);
      auto written = std::make_shared<qint64>(answer.body.size());
      endlessBytesWritten += answer.body.size();
      const QByteArray filler = answer.filler;
      connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, written, filler] {
        // Each bytesWritten adds at most one filler. With the default 64 KiB nothing is added
        // while more than 256 KiB wait, so refilling takes the buffer to 320 KiB at most.
        if (socket->bytesToWrite() > 4 * filler.size()) return;
        // The count includes the starting body. It is checked before a write, so the total can
        // pass the limit by less than one filler.
        if (*written >= ScriptedAnswer::kEndlessBodyBytes) {
          socket->disconnectFromHost();
          return;
        }
        socket->write(filler);
        *written += filler.size();
        endlessBytesWritten += filler.size();
      });
      return;
    }
    reply += "Connection: close\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" +
             answer.body;
    socket->write(reply);
    // Closes only after the pending bytes have been written, so the answer is not cut short.
    socket->disconnectFromHost();
    buffer->clear();
  });
  connect(socket, &QTcpSocket::disconnected, socket, [socket, connection] {
    qWarning() << "DBG disconnected" << socket << connection->serving << socket->state();
    if (connection->serving)
      connection->gone = true;
    else
      socket->deleteLater();
  });
}

// Runs the `openssl` program, which must be on the path, and blocks until it ends. The file names
// are fixed, so a second call with the same folder replaces the first pair.
TestTlsIdentity makeTestTlsIdentity(const QTemporaryDir& dir, const QString& commonName,
                                    const QString& subjectAltName) {
  const QString keyPath = dir.filePath(QStringLiteral("key.pem")),
                certPath = dir.filePath(QStringLiteral("cert.pem"));
  // `-nodes` leaves the key unencrypted, so QSslKey reads it without a passphrase.
  QStringList arguments{QStringLiteral("req"),
                        QStringLiteral("-x509"),
                        QStringLiteral("-newkey"),
                        QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:prime256v1"),
                        QStringLiteral("-nodes"),
                        QStringLiteral("-keyout"),
                        keyPath,
                        QStringLiteral("-out"),
                        certPath,
                        QStringLiteral("-days"),
                        QStringLiteral("1"),
                        QStringLiteral("-subj"),
                        QStringLiteral("/CN=") + commonName};
  if (!subjectAltName.isEmpty())
    arguments << QStringLiteral("-addext") << QStringLiteral("subjectAltName=") + subjectAltName;
  QProcess::execute(QStringLiteral("openssl"), arguments);
  QFile certFile(certPath), keyFile(keyPath);
  certFile.open(QIODevice::ReadOnly);
  keyFile.open(QIODevice::ReadOnly);
  return {QSslCertificate(certFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Ec)};
}

// The certificate and key are ready before listening starts, as every accepted socket is given
// them.
FakeTlsServer::FakeTlsServer() {
  TestTlsIdentity identity = makeTestTlsIdentity(dir_, QStringLiteral("127.0.0.1"));
  certificate_ = std::move(identity.certificate);
  key_ = std::move(identity.key);
  listen(QHostAddress::LocalHost, 0);
}

QString FakeTlsServer::baseURL() const { return QStringLiteral("https://127.0.0.1:%1/v2").arg(serverPort()); }

QString FakeTlsServer::fingerprint() const {
  return QString::fromLatin1(
      QCryptographicHash::hash(certificate_.toDer(), QCryptographicHash::Sha256).toHex());
}

// Replaces the plain socket QTcpServer would create. The certificate, key and slots are all set
// before startServerEncryption begins the handshake.
void FakeTlsServer::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  socket->setSocketDescriptor(descriptor);
  socket->setLocalCertificate(certificate_);
  socket->setPrivateKey(key_);
  // Emitted only once a handshake completes, so a client that breaks it off is not counted. The
  // bytes counted below are the decrypted ones.
  connect(socket, &QSslSocket::encrypted, this, [this] { ++handshakes; });
  connect(socket, &QSslSocket::readyRead, this, [this, socket] {
    const QByteArray data = socket->readAll();
    bytesReceived += data.size();
    if (data.contains("\r\n\r\n")) {
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
      socket->disconnectFromHost();
    }
  });
  connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  socket->startServerEncryption();
}

ServerProcess::ServerProcess(QString token, QString dataDir)
    : token_(std::move(token)), dataDir_(std::move(dataDir)) {
  // A folder made here is removed with this object; one passed in stays, so a later process can be
  // started on the same data.
  if (dataDir_.isEmpty()) {
    ownDir_ = std::make_unique<QTemporaryDir>();
    dataDir_ = ownDir_->path();
  }
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start() {
  process_ = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // keys() returns a list of its own, so removing entries during the loop is fine. Dropping these
  // variables keeps the surrounding shell's settings out of the server.
  for (const QString& key : env.keys()) {
    if (key.startsWith(QLatin1String("MIVO_"))) env.remove(key);
  }
  process_->setProcessEnvironment(env);
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  process_->start(
      QStringLiteral(MIVO_ZUVADUV_PATH),
      QStringList{QStringLiteral("--data-dir"), dataDir_, QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--token-stdin"), QStringLiteral("--no-embeddings")} +
          extraArguments);
  if (!process_->waitForStarted(10000)) return false;
  process_->write(token_.toUtf8() + '\n');
  // Closing the channel gives the child the end of its input after the token line.
  process_->closeWriteChannel();
  const QDeadlineTimer deadline(60000);
  QByteArray pending;
  while (!deadline.hasExpired()) {
    // Buffered lines are checked first, since waitForReadyRead waits for new data only. It returns
    // false on a timeout or when the child exits, and both lead to the failure path.
    if (!process_->canReadLine() && !process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      break;
    }
    while (process_->canReadLine()) {
      const QByteArray line = process_->readLine().trimmed();
      output_ += QString::fromUtf8(line) + QLatin1Char('\n');
      // A line that is not JSON gives an empty object, so it is kept in `output_` and otherwise
      // passed over.
      const QJsonObject event = QJsonDocument::fromJson(line).object();
      if (event.value(QStringLiteral("event")).toString() == QLatin1String("ready")) {
        url_ = event.value(QStringLiteral("url")).toString();
        fingerprint_ = event.value(QStringLiteral("fingerprint")).toString();
        return !url_.isEmpty();
      }
    }
  }
  // The child's error text joins the output for the test to show. `process_` is kept, so stop()
  // still ends a child that was merely slow.
  output_ += QString::fromUtf8(process_->readAllStandardError());
  return false;
}

// Asks the child to end, and kills it if it has not done so within ten seconds. Calling it again,
// or without a start, does nothing. The address and fingerprint keep their last values.
void ServerProcess::stop() {
  if (!process_) return;
  process_->terminate();
  if (!process_->waitForFinished(10000)) {
    process_->kill();
    process_->waitForFinished(5000);
  }
  process_.reset();
}

// "Mivo.Library" and "LibraryBrowserView" give
// qrc:/qt-project.org/imports/Mivo/Library/LibraryBrowserView.qml. The URI is copied because
// replace() changes its string in place.
QUrl qmlModuleView(const QString& uri, const QString& type) {
  // Modules are compiled into the resources under the engine's built-in import path.
  return QUrl(
      QStringLiteral("qrc:/qt-project.org/imports/%1/%2.qml").arg(QString(uri).replace(u'.', u'/'), type));
}

// The buffer writes straight into `bytes`. A null image can't be saved and leaves it empty.
QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

bool saveScreenshot(const QImage& image, const QString& name) {
  const QDir folder(QStringLiteral(MIVO_SCREENSHOT_DIR));
  // Compressed fast (zlib's first level): a run writes hundreds of them, each read by a person.
  constexpr int kFastPngQuality = 80;
  // The checks stop at the first failure, so a null image creates no folder. The format is given
  // explicitly and does not depend on the suffix of `name`.
  return !image.isNull() && folder.mkpath(QStringLiteral(".")) &&
         image.save(folder.filePath(name), "PNG", kFastPngQuality);
}

}  // namespace mivo::testing
