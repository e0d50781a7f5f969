// The Mivo binary of this build run as a person's start runs it: self-hosted, offscreen, in a fresh
// home of its own (settings, data, runtime folder) with its own server and the onboarding done.
// `call` runs it once more as a shell does; `serverAnswers` waits for the server the application
// logged ready to answer its health check. The test's main thread only.
#pragma once

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <optional>

#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "Shell/SingleInstanceGuard.hpp"

namespace mivo::testing {

struct CallResult {
  int exitCode = -1;
  QByteArray out, err;
};

// A home of its own for the application and the calls: settings, data, runtime folder.
struct AppProcessHome {
  QTemporaryDir dir;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

  // Why no Secret Service runs for the application (the test's wrapper says), or empty.
  static QString secretServiceAbsence() {
    const QByteArray reason = qgetenv("MIVO_SECRET_SERVICE_UNAVAILABLE");
    return reason.isEmpty() ? QString() : QStringLiteral("no Secret Service: ") + QString::fromUtf8(reason);
  }

  AppProcessHome() {
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("MIVO_BACKEND_MODE"), QStringLiteral("self_hosted"));
    // The server takes any free port and the application logs where it is ready: a port picked
    // here and handed over could be taken by another test before the server binds it.
    environment.insert(QStringLiteral("MIVO_PORT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("MIVO_AI_BRIDGE_PORT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    UserDefaults defaults(dir.filePath(QStringLiteral("config/Mivo/Mivo.conf")));
    defaults.setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    defaults.setString(QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true"));
    defaults.setString(QStringLiteral("selfHost.didShowPairingNudge"), QStringLiteral("true"));
    selfhost::writeBool(defaults, QString::fromLatin1(kEmbeddingsKey), false);
  }

  QString socketPath() const {
    return SingleInstanceGuard(dir.filePath(QStringLiteral("run/Mivo"))).socketPath();
  }
  std::optional<qint32> instancePid() const {
    return SingleInstanceGuard::readPid(
        SingleInstanceGuard(dir.filePath(QStringLiteral("run/Mivo"))).pidPath());
  }

  CallResult call(const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MIVO_APP_PATH), arguments);
    CallResult result;
    if (!process.waitForFinished(90000)) {
      process.kill();
      process.waitForFinished();
      return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
  }

  // What the application wrote to "app.log" of the home (the test points its output there).
  QByteArray log() const {
    QFile file(dir.filePath(QStringLiteral("app.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // True once the server the application reports ready answers its health check.
  bool serverAnswers() const {
    static const QRegularExpression ready(QStringLiteral("mivo-zuvaduv ready at (\\S+)"));
    QUrl url;
    if (!QTest::qWaitFor(
            [&] {
              const QRegularExpressionMatch match = ready.match(QString::fromUtf8(log()));
              if (match.hasMatch()) url = QUrl(match.captured(1));
              return url.isValid();
            },
            60000))
      return false;
    url.setPath(QStringLiteral("/v2/health"));
    QNetworkAccessManager network;
    for (int attempt = 0; attempt < 120; ++attempt) {
      QNetworkReply* reply = network.get(QNetworkRequest(url));
      reply->ignoreSslErrors();
      (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 2000);
      const bool ok = reply->isFinished() && reply->readAll().contains("\"ok\"");
      reply->deleteLater();
      if (ok) return true;
      QTest::qWait(500);  // the pause between two checks
    }
    return false;
  }
};

}  // namespace mivo::testing
