/*
 * Runs the local server as a child process and keeps the pairing payload, the Bonjour record, the
 * relay and the shown status in step with it. `launch` goes through twice: the first pass sends
 * the tool and keychain lookups to a worker thread, the second starts the process with what they
 * found. JSON lines on the server's standard output then drive the state, with the ready line
 * opening everything that depends on the port. An exit leads to a delayed restart or to a failed
 * state. Each launch and stop raises `launchGeneration_`, and callbacks that carry an older number
 * are ignored. Apart from the lookups and the version probe, the work belongs to the main thread.
 */
#include "SelfHost/SelfHostServerController.hpp"
#include "Data/AppLog.hpp"

#include <signal.h>
#include <unistd.h>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Data/BackendMode.hpp"
#include "Data/ThreadCryptoState.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostExitReason.hpp"
#include "SelfHost/SelfHostRelayClient.hpp"

namespace mivo {
namespace {

constexpr int kDefaultPort = 8675;

QString sizeText(qint64 bytes) {
  const double gigabytes = static_cast<double>(bytes) / 1'000'000'000.0;
  // Decimal gigabytes, with one digit after the point below ten: 2,270,000,000 bytes read "2.3 GB"
  // and 12,400,000,000 read "12 GB".
  return gigabytes >= 10 ? QString::asprintf("%.0f GB", gigabytes) : QString::asprintf("%.1f GB", gigabytes);
}

// A zombie no longer holds anything: it counts as gone.
bool processExists(pid_t pid) {
  // Signal 0 delivers nothing and only tests the pid. EPERM means the process exists but belongs
  // to another user.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  // Without a readable /proc entry the answer of the signal test stands.
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The command name sits in parentheses and may itself contain spaces and parentheses, so the
  // state letter is looked for after the last one: in "412 (a) b) Z 1" it is the character two
  // places on, "Z".
  const qsizetype close = text.lastIndexOf(')');
  return close < 0 || close + 2 >= text.size() || text.at(close + 2) != 'Z';
}

// The process's command name; empty when it cannot be read.
QString processName(pid_t pid) {
  QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

// The program name prefix of "--version" output removed; none on failure or empty output.
std::optional<QString> daemonVersion(const QString& executable) {
  QProcess probe;
  probe.setStandardErrorFile(QProcess::nullDevice());
  probe.start(executable, {QStringLiteral("--version")});
  // This can block for 15 seconds and more, so it must stay off the main thread; `describeBinary`
  // runs it on the global pool.
  if (!probe.waitForStarted(5000) || !probe.waitForFinished(10000)) {
    probe.kill();
    probe.waitForFinished(1000);
    return std::nullopt;
  }
  if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) return std::nullopt;
  const QStringList lines =
      QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (lines.isEmpty()) return std::nullopt;
  QString first = lines.first().trimmed();
  if (first.isEmpty()) return std::nullopt;
  // The prefix with its space is 13 characters long: "mivo-zuvaduv 1.4.2" becomes "1.4.2". Output
  // without the prefix is kept as it is.
  if (first.startsWith(QLatin1String("mivo-zuvaduv "))) first = first.mid(13);
  return first;
}

}  // namespace

// Collects bytes until a newline completes a line, however the pipe cut them up: "ab" followed by
// "c\nd" returns "abc" and keeps "d" for the next call. Decoding waits for the whole line, so a
// UTF-8 character split between two reads survives.
QStringList SelfHostLineBuffer::append(const QByteArray& bytes) {
  pending.append(bytes);
  QStringList lines;
  qsizetype newline;
  while ((newline = pending.indexOf('\n')) >= 0) {
    const QByteArray line = pending.left(newline);
    pending.remove(0, newline + 1);
    // A fresh decoder per line keeps an invalid line, which is dropped, from spoiling the ones
    // after it.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(line);
    if (!decoder.hasError()) lines.append(text);
  }
  return lines;
}

SelfHostServerController::SelfHostServerController(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
  restartTimer_.setSingleShot(true);
  settingsTimer_.setSingleShot(true);
  // A coarse timer may fire 5 % early; the restart schedule is a promise of at least 1, 2, 4 s.
  restartTimer_.setTimerType(Qt::PreciseTimer);
  connect(&restartTimer_, &QTimer::timeout, this, &SelfHostServerController::launch);
  connect(&settingsTimer_, &QTimer::timeout, this, [this] {
    // The action is taken out before it runs, so it can store a follow-up in `settingsAction_`
    // without having it wiped on return.
    if (auto action = std::exchange(settingsAction_, {})) action();
  });
  // One worker: the launch's secret reads and the settings checks never mint a relay identity
  // at the same time.
  lookups_.setMaxThreadCount(1);
  aiAvailability_ = deps_.launch.computeAIAvailability();
}

SelfHostServerController::~SelfHostServerController() {
  deps_.launch.stopToolLookups();
  // The worker tasks hold a reference to `deps_.launch`, so they must be done before the members
  // go.
  lookups_.waitForDone();
  terminateForQuit();
  // Retired servers normally get their grace time from a timer, but no event loop will serve this
  // object any more, so what is still running is killed here.
  for (const QPointer<QProcess>& process : std::as_const(retiring_)) {
    if (!process) continue;
    process->disconnect(this);
    process->kill();
    process->waitForFinished(1000);
  }
}

qint64 SelfHostServerController::processId() const { return process_ ? process_->processId() : 0; }

// Counts the current process as well as those that `retire` sent away and that may still be
// shutting down.
bool SelfHostServerController::allProcessesExited() const {
  if (process_ && process_->state() != QProcess::NotRunning) return false;
  for (const QPointer<QProcess>& process : retiring_)
    if (process && process->state() != QProcess::NotRunning) return false;
  return true;
}

void SelfHostServerController::setStatus(Status status) {
  if (status == status_) return;
  // The new value is in place before the signal, so a receiver that reads the status back gets the
  // new one. An equal status emits nothing.
  status_ = std::move(status);
  Q_EMIT statusChanged();
}

void SelfHostServerController::setPairingPayload(std::optional<SelfHostPairingPayload> payload) {
  if (payload == pairingPayload_) return;
  pairingPayload_ = std::move(payload);
  Q_EMIT pairingPayloadChanged();
}

void SelfHostServerController::applyBackendMode() {
  // A migration holds on to the running server, so a switch away from self-hosting is only noted
  // here; `holdForMigration(false)` applies it later.
  if (heldForMigration_ && process_ && !isSelfHostedBackend(deps_.defaults)) {
    modeChangeWaiting_ = true;
    return;
  }
  if (deps_.dropCachedCoreClient) deps_.dropCachedCoreClient();
  if (isSelfHostedBackend(deps_.defaults)) {
    launch();
  } else {
    stop();
  }
  Q_EMIT backendModeApplied();
}

// May be called at any time: it does nothing under another backend or while a process exists.
// Without looked-up secrets it checks the executable and the folders, hands over to
// `lookUpToolsThenLaunch` and is called again from there.
void SelfHostServerController::launch() {
  if (!isSelfHostedBackend(deps_.defaults)) return;
  startAddressMonitor();
  if (process_) return;
  // A direct launch overtakes a scheduled restart, which would otherwise fire as well.
  restartTimer_.stop();
  reapStaleDaemon();
  if (!deps_.localAI.hasListener()) deps_.localAI.start();

  const auto executable = deps_.launch.locateExecutable();
  if (!executable) {
    const QString text = QStringLiteral(
        "mivo-zuvaduv not found — build it with `cmake --build build --target mivo-zuvaduv`, or set its path "
        "in "
        "Settings");
    qCCritical(AppLog::selfHost, "%s", qUtf8Printable(text));
    setStatus({Status::Kind::failed, {}, text});
    return;
  }
  const QString dataDir = deps_.launch.dataDirectory();
  deps_.exposure.seedDefault();
  for (const QString& folder : {dataDir, deps_.launch.backupDirectory()}) {
    // The folders are made private to the user at each launch, also when they existed before with
    // wider permissions.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
      setStatus({Status::Kind::failed,
                 {},
                 QStringLiteral("Could not create the self-host data folder: ") + folder +
                     QStringLiteral(" is not writable.")});
      return;
    }
  }
  describeBinary(*executable);
  // Looked-up secrets serve one launch. Taking them out here makes a later restart find none and
  // read the keychain again, so it does not start with old values.
  const std::optional<SelfHostLaunchSecrets> secrets = std::exchange(launchSecrets_, std::nullopt);
  if (!secrets) {
    lookUpToolsThenLaunch();
    return;
  }

  SelfHostLaunchRefusal refusal;
  auto plan = deps_.launch.makePlan(*executable, QCoreApplication::applicationPid(), *secrets, &refusal);
  if (!plan) {
    // A missing secret is a state to show, not a reason to retry.
    qCCritical(AppLog::selfHost, "%s", qUtf8Printable(refusal.message));
    setStatus({Status::Kind::failed, {}, refusal.message, refusal.keyring});
    return;
  }
  // What this server was started with is the yardstick for `whenLaunchSettingsChanged`: a restart
  // is due only when the current values differ from it.
  launched_ = plan->values;
  embeddings_ = EmbeddingsState{};
  embeddings_.kind = plan->values.embeddings ? EmbeddingsState::Kind::waiting : EmbeddingsState::Kind::off;
  Q_EMIT embeddingsStateChanged();

  auto* process = new QProcess(this);  // owned by this controller until retired
  process->setProgram(plan->executable.path);
  process->setArguments(plan->arguments);
  process->setProcessEnvironment(plan->environment);
  // Standard error is passed on as it comes, and its last line kept: it says why a start failed.
  process->setProcessChannelMode(QProcess::SeparateChannels);
  stdoutBuffer_ = {};
  stderrTail_ = {};
  setAISkipped({});
  // The handlers below keep this number, so output or an exit that arrives after a stop or a newer
  // launch is recognised as old.
  const quint64 generation = ++launchGeneration_;
  connect(process, &QProcess::readyReadStandardOutput, this, [this, generation] { readOutput(generation); });
  connect(process, &QProcess::readyReadStandardError, this, [this, generation, process] {
    if (generation == launchGeneration_) stderrTail_.append(process->readAllStandardError());
  });
  connect(process, &QProcess::finished, this,
          [this, generation, process](int exitCode, QProcess::ExitStatus exitStatus) {
            handleTermination(generation, process, exitCode, exitStatus);
          });
  process->start();
  // This waits on the main thread for up to 10 seconds. On failure `process_` has not been set and
  // the handlers are cut, so the failed start is shown without counting as a quick exit or being
  // retried.
  if (!process->waitForStarted(10000)) {
    const QString error = process->errorString();
    process->disconnect(this);
    process->deleteLater();
    setStatus({Status::Kind::failed, {}, QStringLiteral("Could not launch mivo-zuvaduv: ") + error});
    return;
  }
  process->write(plan->standardInput);
  // Closing the channel gives the server an end of input once the plan's data has been written.
  process->closeWriteChannel();

  process_ = process;
  startedAt_ = QDateTime::currentDateTimeUtc();
  // The pid is stored so that the next run can find this server if the application ends without
  // stopping it; see `reapStaleDaemon`.
  selfhost::writeInteger(deps_.defaults, QString::fromLatin1(kLastDaemonPidKey), process->processId());
  setStatus({Status::Kind::starting, {}, {}});
  qCInfo(AppLog::selfHost, "Launched %s", qUtf8Printable(plan->executable.path));
}

// Sets the wish to launch before looking whether a lookup is already running. A stop followed by a
// launch during one lookup therefore starts no second one: the running lookup finds the wish set
// again and launches.
void SelfHostServerController::lookUpToolsThenLaunch() {
  launchAfterLookUp_ = true;
  if (lookingUp_) return;
  lookingUp_ = true;
  // The launch has begun for the user: the server shows as starting while its tools are found.
  if (status_.kind != Status::Kind::starting) setStatus({Status::Kind::starting, {}, {}});
  const QPointer<SelfHostServerController> self(this);
  lookups_.start([self, &launch = deps_.launch] {
    releaseCryptoStateWhenThreadEnds();  // the secrets are made with OpenSSL
    std::optional<QString> ytdlp = launch.lookUpYtdlp();
    // The keychain may be waiting for the user (a prompt to unlock or create a keyring): the main
    // thread never waits with it.
    SelfHostLaunchSecrets secrets = launch.readLaunchSecrets();
    // The result goes through the application object because this controller may be gone by then;
    // `self` is looked at only on the main thread, where the controller is also destroyed.
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              [self, ytdlp = std::move(ytdlp), secrets = std::move(secrets)] {
                                if (!self) return;
                                self->lookingUp_ = false;
                                // A stop meanwhile (another backend, a restore) wants no server.
                                if (!std::exchange(self->launchAfterLookUp_, false)) return;
                                self->deps_.launch.useLookedUpYtdlp(ytdlp);
                                self->launchSecrets_ = secrets;
                                // The second pass of `launch`, which now finds `launchSecrets_`
                                // filled.
                                self->launch();
                              });
  });
}

void SelfHostServerController::readOutput(quint64 generation) {
  if (generation != launchGeneration_ || !process_) return;
  const QStringList lines = stdoutBuffer_.append(process_->readAllStandardOutput());
  for (const QString& line : lines) {
    // Handling a line emits signals, and a receiver may stop or replace the server. The remaining
    // lines then belong to an old server and are dropped.
    if (generation != launchGeneration_) return;
    handleOutputLine(line);
  }
}

// Acts on JSON objects whose "event" is ready, embeddings or ai. Everything else, including JSON
// with another event, goes to the log as plain server output.
void SelfHostServerController::handleOutputLine(const QString& line) {
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty()) return;
  if (trimmed.startsWith(QLatin1Char('{'))) {
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8());
    const QJsonValue event = document.object().value(QLatin1String("event"));
    if (document.isObject() && event.isString()) {
      if (event.toString() == QLatin1String("ready")) return handleReadyEvent(document.object());
      if (event.toString() == QLatin1String("embeddings")) return handleEmbeddingsEvent(document.object());
      if (event.toString() == QLatin1String("ai")) return handleAIEvent(document.object());
    }
  }
  qCInfo(AppLog::selfHost, "mivo-zuvaduv: %s", qUtf8Printable(trimmed));
}

// Turns the server's announcement into the application's connection settings, the running status,
// the pairing payload, the Bonjour record and the relay connection. A line without an absolute,
// valid url is logged and changes nothing, so the status stays as it was.
void SelfHostServerController::handleReadyEvent(const QJsonObject& event) {
  const QJsonValue urlValue = event.value(QLatin1String("url"));
  const QUrl url(urlValue.toString(), QUrl::StrictMode);
  if (!urlValue.isString() || !url.isValid() || url.isRelative()) {
    qCCritical(AppLog::selfHost, "mivo-zuvaduv printed a ready line with no usable url");
    return;
  }
  const QJsonValue fingerprintValue = event.value(QLatin1String("fingerprint"));
  std::optional<QString> fingerprint;
  if (fingerprintValue.isString() && !fingerprintValue.toString().isEmpty())
    fingerprint = fingerprintValue.toString();
  const QString scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme();
  const int port = url.port(kDefaultPort);
  QUrl base;
  base.setScheme(scheme);
  base.setHost(QStringLiteral("127.0.0.1"));
  base.setPort(port);
  if (!base.isValid()) base = url;

  // The address and fingerprint are stored and the cached client is dropped before the status
  // turns to running, so whoever reacts to that signal already works with the new server.
  deps_.defaults.setString(QString::fromLatin1(kSelfHostedBaseURLKey),
                           base.toString() + QStringLiteral("/v2"));
  if (fingerprint) {
    deps_.defaults.setString(QString::fromLatin1(kSelfHostedFingerprintKey), *fingerprint);
  } else {
    // A fingerprint left from an earlier server would not belong to this one.
    deps_.defaults.remove(QString::fromLatin1(kSelfHostedFingerprintKey));
  }
  if (deps_.dropCachedCoreClient) deps_.dropCachedCoreClient();
  const auto hosts = parseReadyHosts(event.value(QLatin1String("hosts")));
  // The count of quick exits is not reset here: a server that crashes soon after each ready line
  // would otherwise restart forever. Only a run of quickExitWindowMs (or stop) starts a new series.
  runningPort_ = port;
  setStatus({Status::Kind::running, base, {}});
  // A server that listens on loopback only offers no network address: a phone could not reach it.
  // The ready line's address is the one the server listens on.
  const QString listenHost = url.host();
  listensOnNetwork_ = listenHost != QLatin1String("127.0.0.1") && listenHost != QLatin1String("::1") &&
                      listenHost != QLatin1String("localhost");
  const bool onNetwork = listensOnNetwork_;
  SelfHostLocalNames found = localNames();
  // On loopback only the computer's name is kept, as the LAN address and the local host name would
  // lead a phone nowhere.
  const SelfHostLocalNames names =
      onNetwork ? std::move(found) : SelfHostLocalNames{std::nullopt, std::nullopt, found.computerName};
  setPairingPayload(
      makePairingPayload(port, fingerprint, onNetwork ? hosts : QList<SelfHostRemoteHost>(), names));
  // Remembered even when nothing is published now: a pairing window opened later takes the port
  // and fingerprint from here.
  bonjourAdvertisement_ = std::make_pair(port, fingerprint);
  publishBonjour(port, fingerprint);
  if (relay_) {
    if (relaysettings::isEnabled(deps_.defaults)) {
      relay_->start(port);
    } else {
      relay_->stop();
    }
  }
  qCInfo(AppLog::selfHost, "mivo-zuvaduv ready at %s", qUtf8Printable(urlValue.toString()));
  if (!fingerprint) {
    qCCritical(
        AppLog::selfHost,
        "mivo-zuvaduv reported no certificate fingerprint; pairing is unavailable until it runs with TLS");
  }
}

void SelfHostServerController::handleEmbeddingsEvent(const QJsonObject& event) {
  const QJsonValue state = event.value(QLatin1String("state"));
  if (!state.isString()) return;
  const QString name = state.toString();
  EmbeddingsState next;
  if (name == QLatin1String("downloading")) {
    next.kind = EmbeddingsState::Kind::downloading;
    const QJsonValue bytes = event.value(QLatin1String("bytes"));
    const QJsonValue total = event.value(QLatin1String("total"));
    next.bytes = bytes.isDouble() ? static_cast<qint64>(bytes.toDouble()) : 0;
    // A total below 1 counts as unknown, and the text then shows only the bytes received:
    // 500,000,000 with total 0 reads "Downloading the model (0.5 GB)…".
    if (total.isDouble() && total.toDouble() >= 1) next.total = static_cast<qint64>(total.toDouble());
  } else if (name == QLatin1String("ready")) {
    next.kind = EmbeddingsState::Kind::ready;
  } else if (name == QLatin1String("off")) {
    next.kind = EmbeddingsState::Kind::off;
  } else if (name == QLatin1String("failed")) {
    next.kind = EmbeddingsState::Kind::failed;
    const QString reason = event.value(QLatin1String("reason")).toString().trimmed();
    next.reason = reason.isEmpty() ? QStringLiteral("the local model could not be loaded") : reason;
  } else {
    // An unknown state name leaves the last known state in place.
    return;
  }
  // Progress lines may repeat the same numbers; only a real change is signalled.
  if (next == embeddings_) return;
  embeddings_ = next;
  Q_EMIT embeddingsStateChanged();
}

void SelfHostServerController::handleAIEvent(const QJsonObject& event) {
  if (event.value(QLatin1String("state")).toString() != QLatin1String("skipped")) return;
  const QString endpoint = event.value(QLatin1String("endpoint")).toString();
  const QString reason = event.value(QLatin1String("reason")).toString().trimmed();
  qCWarning(AppLog::selfHost, "mivo-zuvaduv skipped its AI endpoint: %s", qUtf8Printable(reason));
  setAISkipped(QStringLiteral("Off \u2014 the server could not use the AI endpoint \u201c") + endpoint +
               QStringLiteral("\u201d, so Ask Mivo and the AI steps are skipped. Change the LM Studio server "
                              "address in Settings \u25b8 AI & CLI \u25b8 Server URL."));
}

void SelfHostServerController::setAISkipped(QString text) {
  if (text == aiSkipped_) return;
  aiSkipped_ = std::move(text);
  Q_EMIT aiAvailabilityChanged();
}

// Clears what depended on the ended server, then picks one of four ways: stopped when self-hosting
// was turned off, failed at once for a refused setting, failed after too many quick exits, or a
// restart after a delay.
void SelfHostServerController::handleTermination(quint64 generation, QProcess* ended, int exitCode,
                                                 QProcess::ExitStatus exitStatus) {
  ended->deleteLater();
  // A notice of a process that a newer launch replaced changes nothing.
  if (generation != launchGeneration_ || ended != process_) return;
  // The exit code of a process a signal ended is the signal's number: the log says which it was.
  if (exitStatus == QProcess::CrashExit) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the main thread's only, and nothing else of ours calls it
    qCCritical(AppLog::selfHost, "mivo-zuvaduv was ended by signal %d (%s)", exitCode, ::strsignal(exitCode));
  }
  // The exit notice can overtake the last output, so what is still in the pipe is read now. The
  // added newline completes a last line that the server did not end itself, as otherwise it would
  // not become `lastLine`.
  stderrTail_.append(ended->readAllStandardError());
  if (!stderrTail_.pending.isEmpty()) stderrTail_.append(QByteArrayLiteral("\n"));
  const auto reason = selfHostExitReason(stderrTail_.lastLine);
  // Cleared before the signals below, so their receivers no longer see a process.
  process_ = nullptr;
  setPairingPayload(std::nullopt);
  stopRelay();
  runningPort_.reset();
  stopBonjour();
  if (!isSelfHostedBackend(deps_.defaults)) {
    setStatus({Status::Kind::stopped, {}, {}});
    return;
  }
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // A server that lasted at least quickExitWindowMs begins a new series with this exit as its
  // first; a shorter run adds to the current one.
  if (startedAt_ && startedAt_->msecsTo(now) >= deps_.timing.quickExitWindowMs) {
    rapidRestarts_ = 1;
  } else {
    ++rapidRestarts_;
  }
  startedAt_.reset();
  // A setting the server refused fails the same way at every start: said at once, not retried.
  if (reason && reason->settingRefused) {
    // Remembered so that `userDefaultsDidChange` can start the server again once the settings it
    // is handed have changed.
    settingRefused_ = true;
    setStatus({Status::Kind::failed, {}, reason->message});
    qCCritical(AppLog::selfHost, "mivo-zuvaduv refused a setting: %s", qUtf8Printable(stderrTail_.lastLine));
    return;
  }
  // Three restarts are allowed in a series; the fourth quick exit ends it.
  if (rapidRestarts_ > 3) {
    setStatus({Status::Kind::failed,
               {},
               reason ? reason->message
                      : QStringLiteral("mivo-zuvaduv keeps exiting (last exit code %1). Self-hosting is off "
                                       "until you restart Mivo.")
                            .arg(exitCode)});
    qCCritical(AppLog::selfHost, "mivo-zuvaduv exited %d too often; giving up", exitCode);
    return;
  }
  // The delay doubles with each exit of the series: with a base of 1000 ms, counts 1, 2 and 3 give
  // 1000, 2000 and 4000 ms.
  const int delayMs = deps_.timing.restartBaseMs * (1 << (rapidRestarts_ - 1));
  setStatus({Status::Kind::starting, {}, {}});
  qCCritical(AppLog::selfHost, "mivo-zuvaduv exited %d; restart %d in %fs", exitCode, rapidRestarts_,
             delayMs / 1000.0);
  restartTimer_.start(delayMs);
}

// SIGTERM, and SIGCONT after it: a server that was stopped (suspended by a debugger or the
// shell) handles the request at once instead of sitting out the grace time until SIGKILL.
void SelfHostServerController::askToTerminate(QProcess& process) {
  process.terminate();
  if (const qint64 pid = process.processId(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGCONT);
}

void SelfHostServerController::retire(QProcess* process) {
  // Its exit is expected now: only clean up after it, and kill it when it ignores SIGTERM.
  process->disconnect(this);
  // The controller's handlers are gone, so the process object has to delete itself once it has
  // finished.
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
  retiring_.append(process);
  // The entries are weak pointers that turn null when their process is deleted; this clears out
  // those of earlier retirements.
  retiring_.removeAll(nullptr);
  askToTerminate(*process);
  // With the process as context, the timer lapses when the process finishes and is deleted within
  // the grace time.
  QTimer::singleShot(deps_.timing.stopGraceMs, process, [process] {
    if (process->state() != QProcess::NotRunning) process->kill();
  });
}

// Stops without waiting: the process is handed to `retire` and may outlive this call, while the
// status already reads stopped. Scheduled restarts and settings actions are dropped, and the count
// of quick exits starts again from zero.
void SelfHostServerController::stop() {
  // A lookup on the worker cannot be called back; without this wish its result starts nothing.
  launchAfterLookUp_ = false;
  deps_.localAI.stop();
  restartTimer_.stop();
  settingsTimer_.stop();
  settingsAction_ = {};
  rapidRestarts_ = 0;
  settingRefused_ = false;
  if (launched_) launched_->aiEndpoint.reset();
  stopBonjour();
  stopRelay();
  runningPort_.reset();
  // Raised also when no process runs, so that a settings check still on the worker finds its
  // answer out of date.
  ++launchGeneration_;
  if (process_) retire(process_);
  process_ = nullptr;
  startedAt_.reset();
  setPairingPayload(std::nullopt);
  setStatus({Status::Kind::stopped, {}, {}});
}

// The waiting counterpart of `stop`, for when no event loop is left to finish the job: it blocks
// up to quitGraceMs for the server to end, then kills it and waits up to another second.
void SelfHostServerController::terminateForQuit() {
  launchAfterLookUp_ = false;
  if (!process_ || process_->state() == QProcess::NotRunning) {
    // With no live process `stop` does the remaining cleanup, unless everything already reads
    // stopped.
    if (process_ || status_.kind != Status::Kind::stopped) stop();
    return;
  }
  ++launchGeneration_;
  restartTimer_.stop();
  stopRelay();
  runningPort_.reset();
  stopBonjour();
  QProcess* process = process_;
  // The exit awaited below must not reach `handleTermination`, which could schedule a restart.
  process->disconnect(this);
  askToTerminate(*process);
  if (!process->waitForFinished(deps_.timing.quitGraceMs)) {
    process->kill();
    process->waitForFinished(1000);
  }
  process_ = nullptr;
  process->deleteLater();
  setPairingPayload(std::nullopt);
  setStatus({Status::Kind::stopped, {}, {}});
}

// Ends a server that an earlier run of the application left behind, found through the pid stored
// by `launch`. The pid may have passed to an unrelated process since, so the command name must
// match before any signal is sent.
void SelfHostServerController::reapStaleDaemon() {
  const QString key = QString::fromLatin1(kLastDaemonPidKey);
  const auto stored = selfhost::readInteger(deps_.defaults, key);
  if (!stored || *stored < 1 || *stored > std::numeric_limits<qint32>::max() ||
      *stored == QCoreApplication::applicationPid())
    return;
  // Forgotten before the checks, so each stored pid is looked at once, whatever comes of it.
  deps_.defaults.remove(key);
  const auto pid = static_cast<pid_t>(*stored);
  // One of our own processes that is already on its way out is not stale.
  for (const QPointer<QProcess>& process : std::as_const(retiring_)) {
    if (process && process->processId() == pid) return;
  }
  if (!processExists(pid)) return;
  const QString name = processName(pid);
  // Linux cuts this name to 15 characters; "mivo-zuvaduv" has 12 and fits.
  if (name.isEmpty() || !name.contains(QLatin1String("mivo-zuvaduv"))) return;
  qCInfo(AppLog::selfHost, "Reaping stale mivo-zuvaduv %d from a previous run", static_cast<int>(pid));
  ::kill(pid, SIGTERM);
  // Waits on the main thread for at most about a second, 20 times 50 ms, before the server is
  // killed.
  for (int i = 0; i < 20 && processExists(pid); ++i) QThread::msleep(50);
  if (processExists(pid)) ::kill(pid, SIGKILL);
}

// Shows where the binary comes from at once, and adds its version when the probe on the pool
// thread answers, as in "Bundled helper (1.4.2)". If the probe fails, the text stays without a
// version.
void SelfHostServerController::describeBinary(const SelfHostExecutable& executable) {
  const QString description = executable.insideBundle
                                  ? QStringLiteral("Bundled helper")
                                  : QStringLiteral("Development override — ") + executable.path;
  // A launch may pass here twice (once before the tool lookups, once after), and a restart again:
  // the same file is asked for its version once, and a file put in its place is asked again.
  const QFileInfo file(executable.path);
  const QString described = executable.path + QLatin1Char('\n') +
                            QString::number(file.lastModified().toMSecsSinceEpoch()) + QLatin1Char('\n') +
                            QString::number(file.size());
  // Compares the beginning only, because the stored text may already carry the version in
  // parentheses.
  if (described == describedBinary_ && binaryDescription_.startsWith(description)) return;
  describedBinary_ = described;
  binaryDescription_ = description;
  Q_EMIT binaryDescriptionChanged();
  QPointer<SelfHostServerController> self(this);
  QThreadPool::globalInstance()->start([self, description, path = executable.path] {
    const auto version = daemonVersion(path);
    if (!version) return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, description, version] {
      // An answer that comes after another binary was described is dropped, and so is a second
      // answer for a text that already has its version.
      if (!self || self->binaryDescription_ != description) return;
      self->binaryDescription_ = description + QStringLiteral(" (") + *version + QLatin1Char(')');
      Q_EMIT self->binaryDescriptionChanged();
    });
  });
}

// Called for any changed setting, so each part first finds out whether the change concerns it. The
// relay follows its switch directly, while the server is restarted only when the values it was
// launched with have changed.
void SelfHostServerController::userDefaultsDidChange() {
  const QString availability = deps_.launch.computeAIAvailability();
  if (availability != aiAvailability_) {
    aiAvailability_ = availability;
    Q_EMIT aiAvailabilityChanged();
  }
  if (relay_) {
    const bool enabled = relaysettings::isEnabled(deps_.defaults);
    if (isRunning()) {
      if (!enabled) {
        // Skips the stop when the relay is already off without a control socket, as unrelated
        // settings changes also pass here.
        if (!(runningPort_ && !relay_->hasControl() &&
              relay_->state().kind == SelfHostRelayClient::State::Kind::off))
          relay_->stop();
      } else if (runningPort_) {
        relay_->start(*runningPort_);
      }
    } else if (!enabled) {
      relay_->stop();
    }
  }
  if (process_) {
    // Each relevant change replaces the action and restarts the timer, so a burst of edits leads
    // to one restart. The values are compared again when the timer fires: a setting changed and
    // put back in the meantime restarts nothing.
    whenLaunchSettingsChanged([this] {
      settingsAction_ = [this] { restartIfSettingsChanged(); };
      settingsTimer_.start(deps_.timing.settingsDebounceMs);
    });
  } else if (settingRefused_ && isFailed()) {
    // The server refused a setting: a change of what it is handed gets a fresh start.
    whenLaunchSettingsChanged(
        [this] {
          settingsAction_ = [this] {
            // The server may have been launched or stopped while the timer ran, and then this
            // fresh start is no longer wanted.
            if (process_ || !settingRefused_) return;
            settingRefused_ = false;
            rapidRestarts_ = 0;
            launch();
          };
          settingsTimer_.start(deps_.timing.settingsDebounceMs);
        },
        false);
  }
}

// Runs `then` on the main thread if the current launch values differ from those of the last
// launch. The secrets are read on the worker, as the keychain may wait for the user.
// `whileRunning` says whether a server must be running, and this is checked both when asking and
// when the answer arrives.
void SelfHostServerController::whenLaunchSettingsChanged(std::function<void()> then, bool whileRunning) {
  if (whileRunning != static_cast<bool>(process_) || !launched_) return;
  const QPointer<SelfHostServerController> self(this);
  const quint64 generation = launchGeneration_;
  lookups_.start([self, generation, whileRunning, &launch = deps_.launch, then = std::move(then)] {
    releaseCryptoStateWhenThreadEnds();
    SelfHostSecretValues secrets = launch.currentSecretValues();
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              [self, generation, whileRunning, secrets = std::move(secrets), then] {
                                // The answer counts only for the launch it was asked about: a stop
                                // or a new launch in between has raised the generation.
                                if (!self || generation != self->launchGeneration_ ||
                                    whileRunning != static_cast<bool>(self->process_) || !self->launched_)
                                  return;
                                if (self->deps_.launch.currentValues(secrets) != *self->launched_) then();
                              });
  });
}

void SelfHostServerController::restartIfSettingsChanged() {
  whenLaunchSettingsChanged([this] { restartForSettings(); });
}

void SelfHostServerController::restartForSettings() {
  if (heldForMigration_) {
    // Only noted while a migration holds the server; the values are compared afresh when the hold
    // ends.
    restartWaiting_ = true;
    return;
  }
  qCInfo(AppLog::selfHost, "self-host settings changed; restarting mivo-zuvaduv");
  stop();
  // Must come after `stop`, which clears the pending action and its timer. The pause gives the old
  // server time to shut down before the new one starts.
  settingsAction_ = [this] { launch(); };
  settingsTimer_.start(deps_.timing.settingsRestartDelayMs);
}

void SelfHostServerController::holdForMigration(bool held) {
  heldForMigration_ = held;
  if (held) return;
  // The mode change goes first: if it stops the server, the restart check after it finds no
  // process and does nothing.
  if (std::exchange(modeChangeWaiting_, false)) applyBackendMode();
  if (std::exchange(restartWaiting_, false)) restartIfSettingsChanged();
}

void SelfHostServerController::startAddressMonitor() {
  if (addressMonitorStarted_) return;
  // Set before the backend is loaded, so a system without one is asked once and not at each
  // launch.
  addressMonitorStarted_ = true;
  if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
  // A network change may alter the values the server was launched with; the check behind this slot
  // restarts it only if it did.
  connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
          &SelfHostServerController::restartIfSettingsChanged);
}

// Calls nest: the Bonjour record stays up until each begin has had its end. After two begins and
// one end the depth is 1 and the record remains.
void SelfHostServerController::beginPairingDiscovery() {
  ++pairingDiscoveryDepth_;
  if (bonjourAdvertisement_) publishBonjour(bonjourAdvertisement_->first, bonjourAdvertisement_->second);
}

void SelfHostServerController::endPairingDiscovery() {
  // A surplus end leaves the depth at zero, so it cannot swallow the next begin.
  if (pairingDiscoveryDepth_ <= 1) {
    pairingDiscoveryDepth_ = 0;
    stopBonjour();
  } else {
    --pairingDiscoveryDepth_;
  }
}

void SelfHostServerController::publishBonjour(int port, const std::optional<QString>& fingerprint) {
  // The old record is withdrawn before the conditions are checked, so one that is no longer
  // allowed, or has an old port, does not stay up.
  stopBonjour();
  if (pairingDiscoveryDepth_ <= 0 || !deps_.exposure.allowsLANNow()) return;
  if (port < 0 || port > 65535) return;
  SelfHostServiceRecord record{QStringLiteral("Mivo"),
                               QStringLiteral("_mivo-v2._tcp."),
                               QStringLiteral("local."),
                               port,
                               {{QStringLiteral("v"), QByteArray("1")}}};
  if (fingerprint && !fingerprint->isEmpty())
    record.txt.append({QStringLiteral("fp"), fingerprint->toUtf8()});
  deps_.publisher.publish(record);
  bonjourPublished_ = true;
}

void SelfHostServerController::stopBonjour() {
  if (!bonjourPublished_) return;
  deps_.publisher.withdraw();
  bonjourPublished_ = false;
}

void SelfHostServerController::stopRelay() {
  if (relay_) relay_->stop();
}

// The stored flag comes from the last ready line and outlives that server, so it counts only while
// one is running.
bool SelfHostServerController::listensOnNetwork() const { return isRunning() && listensOnNetwork_; }

SelfHostLocalNames SelfHostServerController::localNames() const {
  return {deps_.launch.primaryLANAddress(), deps_.launch.localHostName(), deps_.hostInfo.computerName()};
}

QString SelfHostServerController::statusText() const {
  switch (status_.kind) {
    case Status::Kind::failed:
      return status_.message;
    case Status::Kind::stopped:
      return QStringLiteral("Not running.");
    case Status::Kind::starting:
      return QStringLiteral("Starting the local server…");
    case Status::Kind::running:
      break;
  }
  return QStringLiteral("Running at ") + status_.url.toString();
}

QString SelfHostServerController::embeddingsText() const {
  switch (embeddings_.kind) {
    case EmbeddingsState::Kind::downloading:
      // Without a known total, only the amount received can be shown.
      if (!embeddings_.total)
        return QStringLiteral("Downloading the model (") + sizeText(embeddings_.bytes) + QStringLiteral(")…");
      return QStringLiteral("Downloading the model (") + sizeText(embeddings_.bytes) + QStringLiteral(" / ") +
             sizeText(*embeddings_.total) + QStringLiteral(")…");
    case EmbeddingsState::Kind::waiting:
      // The setting is asked again because it may have changed since the launch that set this
      // state.
      return deps_.launch.embeddingsEnabled()
                 ? QStringLiteral("On — the model loads the first time a save needs indexing.")
                 : QStringLiteral("Off");
    case EmbeddingsState::Kind::ready:
      return QStringLiteral("Ready — search matches meaning, not just words.");
    case EmbeddingsState::Kind::off:
      return QStringLiteral("Off — search uses the text index only.");
    case EmbeddingsState::Kind::failed:
      break;
  }
  return QStringLiteral("Off — ") + embeddings_.reason;
}

std::optional<QString> SelfHostServerController::diskSpaceWarning() {
  if (!deps_.launch.embeddingsEnabled() || embeddings_.kind == EmbeddingsState::Kind::ready)
    return std::nullopt;
  const auto free = availableDiskSpace();
  // An unknown amount gives no warning. With 3,200,000,000 bytes free the text begins "Only 3.2 GB
  // free".
  if (!free || *free >= 4'000'000'000LL) return std::nullopt;
  return QStringLiteral("Only ") + sizeText(*free) +
         QStringLiteral(" free on this disk — the model needs about ") + QString::asprintf("%.1f GB", 2.27) +
         QStringLiteral(" plus room to unpack. ") +
         QStringLiteral("Free some space or turn semantic search off.");
}

std::optional<qint64> SelfHostServerController::availableDiskSpace() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Kept for 30 seconds, including a measurement that failed, so repeated calls do not query the
  // disk each time.
  if (freeSpace_ && freeSpace_->second.msecsTo(now) < 30000) return freeSpace_->first;
  const QString dataDir = dataDirectory();
  // Before the first launch the data folder may not exist; the home folder's disk then stands in
  // for it.
  auto measured = QDir(dataDir).exists() ? deps_.hostInfo.availableCapacity(dataDir) : std::nullopt;
  if (!measured) measured = deps_.hostInfo.availableCapacity(QDir::homePath());
  freeSpace_ = std::make_pair(measured, now);
  return measured;
}

}  // namespace mivo
