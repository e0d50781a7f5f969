// Test support for the backend layer: an environment of real services over temporary
// settings, an in-memory keychain and a temporary cache folder; a loopback HTTP server that
// answers from a script and keeps every request; a TLS server that counts the bytes it
// receives; and a running mivo-zuvaduv. All objects belong to the test's main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Data/CloudIdentity.hpp"
#include "Data/CoreClientFactory.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo::testing {

// The pairing token the test servers are started with.
inline const QString kServerToken =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// How many rows `decode` reads, or -1 when it fails with coding::JSONDecodingError.
template <class F>
int rowsOrFailure(F decode) {
  try {
    return static_cast<int>(decode());
  } catch (const coding::JSONDecodingError&) {
    return -1;
  }
}

// Runs the task to its end in a nested event loop; returns its value or rethrows its exception.
// An exit of every loop (QCoreApplication::exit) ends the nested one early, and every later one at
// once; the task still runs on this frame's locals, so events are then processed until it ends.
template <class T>
T await(QCoro::Task<T>&& task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  auto runner = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
      } else {
        result.emplace(co_await std::move(task));
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = runner();
  if (!done) loop.exec();
  while (!done)  // NOLINT(bugprone-infinite-loop): the task sets done through the runner's reference
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(result).value();
}

// A signed-in cloud user whose tokens come from a list.
class FakeIdentity : public CloudIdentity {
 public:
  bool isConfigured() const override { return configured; }
  std::optional<QString> currentUID() const override { return uid; }
  QString idToken(bool forceRefresh) override {
    ++tokenRequests;
    if (forceRefresh) ++forcedRefreshes;
    if (failWith) throw IdentityError(*failWith, "identity failure");
    return tokens.isEmpty() ? QString() : tokens.takeFirst();
  }
  bool configured = true;
  std::optional<QString> uid;
  QStringList tokens;
  std::optional<int> failWith;
  int tokenRequests = 0, forcedRefreshes = 0;
};

class Environment {
 public:
  explicit Environment(CoreClientFactory::Builder builder = CoreClientFactory::coreBuilder());
  ~Environment();

  // Self-host mode with the server at `baseURL` (ending in /v2), its fingerprint and token.
  void useSelfHost(const QString& baseURL, const std::optional<QString>& fingerprint, const QString& token);
  // Ends the requests still under way and lets the network stack tear them down. A fixture that
  // goes after the application object calls it while the application runs: after it, what a
  // request under way holds is never freed.
  void endRequests();

  QTemporaryDir dir;
  QThreadPool pool;
  InMemoryKeychain keychain;
  std::unique_ptr<UserDefaults> defaults;
  FakeIdentity identity;
  std::unique_ptr<SelfHostSecretStore> secrets;
  std::unique_ptr<CoreClientFactory> cores;
  std::unique_ptr<V2ProductionAPIClient> client;
  BackendContext context() { return BackendContext{*defaults, *secrets, identity}; }
};

struct RecordedRequest {
  QByteArray method, target, body;
  QList<QPair<QByteArray, QByteArray>> headers;  // in the order sent, names as sent
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
};

struct ScriptedAnswer {
  using Headers = QList<QPair<QByteArray, QByteArray>>;
  ScriptedAnswer(int status = 200, QByteArray body = "{}", QByteArray contentType = "application/json",
                 Headers headers = {})
      : status(status),
        body(std::move(body)),
        contentType(std::move(contentType)),
        headers(std::move(headers)) {}
  int status;
  QByteArray body;
  QByteArray contentType;
  Headers headers;  // further headers of the answer
  // An endless body: `body` first, then `filler` again and again, with no length announced, for
  // as long as the client reads (at most kEndlessBodyBytes).
  bool endless = false;
  QByteArray filler = QByteArray(qsizetype{64} * 1024, ' ');
  static constexpr qint64 kEndlessBodyBytes = 4LL * 1024 * 1024 * 1024;
  static ScriptedAnswer endlessBody(QByteArray start) {
    ScriptedAnswer answer(200, std::move(start));
    answer.endless = true;
    return answer;
  }
};

// Plain HTTP/1.1 on 127.0.0.1; one request per connection.
class FakeHttpServer : public QObject {
 public:
  explicit FakeHttpServer(std::function<ScriptedAnswer(const RecordedRequest&)> handler);
  QString baseURL() const;  // http://127.0.0.1:<port>/v2
  QList<RecordedRequest> requests;
  // The body bytes every endless answer so far wrote to its socket.
  qint64 endlessBytesWritten = 0;

 private:
  void serve(QTcpSocket* socket);
  QTcpServer server_;
  std::function<ScriptedAnswer(const RecordedRequest&)> handler_;
};

// A port on 127.0.0.1 that refuses every connection while the object lives: a socket bound to it
// and never listened on, so that no other program can take the port meanwhile, as it could take
// one listened on and freed again.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  quint16 port() const { return port_; }

 private:
  int fd_ = -1;
  quint16 port_ = 0;
};

// A fresh self-signed P-256 certificate for `commonName`, valid for a day, and its key; the
// files are written in `dir`. A non-empty `subjectAltName` ("DNS:localhost") adds the extension.
struct TestTlsIdentity {
  QSslCertificate certificate;
  QSslKey key;
};
TestTlsIdentity makeTestTlsIdentity(const QTemporaryDir& dir, const QString& commonName,
                                    const QString& subjectAltName = {});

// TLS with a fresh self-signed certificate; counts the application bytes it receives.
class FakeTlsServer : public QTcpServer {
 public:
  FakeTlsServer();
  QString baseURL() const;
  QString fingerprint() const;  // SHA-256 of the certificate's DER, lower-case hexadecimal
  qint64 bytesReceived = 0;
  int handshakes = 0;

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  QTemporaryDir dir_;
  QSslCertificate certificate_;
  QSslKey key_;
};

// mivo-zuvaduv over TLS on a free loopback port, with its own data folder.
class ServerProcess {
 public:
  explicit ServerProcess(QString token, QString dataDir = {});
  ~ServerProcess();
  bool start();  // waits for the "ready" event
  void stop();
  QString baseURL() const { return url_ + QStringLiteral("/v2"); }
  QString fingerprint() const { return fingerprint_; }
  QString dataDir() const { return dataDir_; }
  QString output() const { return output_; }
  QStringList extraArguments;  // appended to the command line by start()

 private:
  QString token_;
  std::unique_ptr<QTemporaryDir> ownDir_;
  QString dataDir_;
  std::unique_ptr<QProcess> process_;
  QString url_, fingerprint_, output_;
};

// Writes `script` to `path` as a program its owner alone may read, write and run, making the
// folder; `path`, or empty when it can't.
QString writeExecutable(const QString& path, const QByteArray& script);

// Writes a screenshot to <build>/screenshots/<name>, making the folder; false when it can't.
bool saveScreenshot(const QImage& image, const QString& name);

// The picture encoded as a PNG file, as a server would send it.
QByteArray pngBytes(const QImage& image);

// The address of the view `type` of the QML module `uri` ("Mivo.Library", "LibraryBrowserView"),
// for a QQuickView that shows one view on its own.
QUrl qmlModuleView(const QString& uri, const QString& type);

}  // namespace mivo::testing
