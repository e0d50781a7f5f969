/*
 * Finds out which yt-dlp, ffmpeg and whisper copies are in use, words that as status lines and
 * notices, and installs a newer yt-dlp on request. Refresh, update and link test each start a
 * coroutine that holds the toolchain by QPointer, moves blocking work (running tools, hashing,
 * file writes) to a thread pool, then stores its text in members and emits changed(). An update
 * goes through in a fixed order: the signature vouches for the checksum list, the list for the
 * program, and just then is the program renamed into place. A finished update starts a refresh, so
 * the shown version follows it.
 */
#include "Enrichment/SelfHostToolchain.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QNetworkReply>
#include <QUuid>

#include "Data/BoundedReplyBody.hpp"
#include "Data/CountText.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/OffMain.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ReplyFinished.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Enrichment/MediaIngestionQueue.hpp"
#include "Enrichment/OpenPgpArmor.hpp"
#include "LocalAI/WhisperModelSearch.hpp"
#include "Platform/PrivateTemporaryFolder.hpp"
#include "Platform/ToolProcessRunner.hpp"
#include "Platform/UserDefaults.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

namespace {

// The size limit for the yt-dlp program itself; the checksum list and the signature have limits of
// their own in verifiedUpdate.
constexpr qint64 kLargestRelease = static_cast<qint64>(mivo_base::answer_budget::kToolRelease);

// Lets a unique_ptr own a reply. deleteLater puts the deletion off to the event loop, because the
// coroutine may be resumed from within one of the reply's own signals, where a direct delete would
// pull the object from under its caller.
struct ToolchainReplyDeleter {
  void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// The switch has no default, so a compiler can warn when a new tool is added without a text; the
// empty return after it serves values outside the enumeration.
QString notFoundText(SelfHostTool tool) {
  switch (tool) {
    case SelfHostTool::ytdlp:
      return QStringLiteral("Not found \u2014 install yt-dlp or update it here");
    case SelfHostTool::ffmpeg:
      return QStringLiteral("Not found \u2014 install ffmpeg with the package manager");
    case SelfHostTool::whisper:
      return QStringLiteral("Not found \u2014 falling back to PocketSphinx");
  }
  return {};
}

// Installed by the system's packages: its updates are the package manager's.
bool isPackaged(const SelfHostToolLocation& location) {
  // Only a tool found through the search path can count. /usr/bin/yt-dlp is packaged;
  // /usr/local/bin/yt-dlp is not, since that folder is by convention for what the administrator
  // installs by hand.
  const QString& path = location.path;
  return location.source == SelfHostToolSource::path &&
         ((path.startsWith(QLatin1String("/usr/")) && !path.startsWith(QLatin1String("/usr/local/"))) ||
          path.startsWith(QLatin1String("/bin/")) || path.startsWith(QLatin1String("/sbin/")));
}

// Writes the program beside its final place and renames it there, so a reader sees the old file
// or the whole new one, never a part.
void installAtomically(const QByteArray& program, const QString& target) {
  // The partial file lies in the target's own folder because rename replaces a file atomically
  // only within one file system. The random part of the name keeps two installs from writing to
  // the same file.
  const QString partial =
      target + QStringLiteral(".partial-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QByteArray partialPath = QFile::encodeName(partial);
  // O_EXCL refuses a name that already exists instead of writing into it. O_CLOEXEC keeps a child
  // process started meanwhile from inheriting the descriptor; a program still open for writing
  // somewhere cannot be executed on Linux.
  const int fd = ::open(partialPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) throw std::runtime_error("Could not prepare the update folder.");
  qsizetype written = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. An error or
  // a zero leaves `written` short, which the check after the loop turns into a failure.
  while (written < program.size()) {
    const ssize_t n =
        ::write(fd, program.constData() + written, static_cast<size_t>(program.size() - written));
    if (n <= 0) break;
    written += n;
  }
  // fchmod sets the exact mode, whatever the umask took away at creation. fsync comes before the
  // rename, so that after a power loss the final name does not point to a file whose contents
  // never reached the disk.
  const bool ok = written == program.size() && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  // Up to the rename the old program is untouched; a failure at any step removes the partial file
  // and leaves the old one in use.
  if (!ok || ::rename(partialPath.constData(), QFile::encodeName(target).constData()) != 0) {
    ::unlink(partialPath.constData());
    throw std::runtime_error("Could not install the update.");
  }
}

}  // namespace

std::optional<QString> parseToolVersion(SelfHostTool tool, const QByteArray& output) {
  for (const QString& raw :
       QString::fromUtf8(output).split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")))) {
    QString line = raw;
    while (!line.isEmpty() && (line.front() == QLatin1Char(' ') || line.front() == QLatin1Char('\t')))
      line.remove(0, 1);
    while (!line.isEmpty() && (line.back() == QLatin1Char(' ') || line.back() == QLatin1Char('\t')))
      line.chop(1);
    if (line.isEmpty()) continue;
    if (tool == SelfHostTool::ffmpeg) {
      const QStringList parts = line.split(QLatin1Char(' '));
      // More than two parts are required so that parts[2] exists; "ffmpeg version" alone falls
      // through to the plain line.
      if (parts.size() > 2 && parts[0] == QLatin1String("ffmpeg") && parts[1] == QLatin1String("version"))
        return parts[2];
    }
    return line.left(40);
  }
  return std::nullopt;
}

std::optional<QByteArray> checksumFor(const QByteArray& sums, const QString& name) {
  for (const QByteArray& line : sums.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() != 2) continue;
    QByteArray file = fields[1];
    // The sha256sum format puts a star before the name of a file read in binary mode; it is not
    // part of the name.
    if (file.startsWith('*')) file = file.mid(1);
    // Lower case, because the caller compares it with QByteArray::toHex, which writes lower-case
    // digits.
    if (file == name.toUtf8() && fields[0].size() == 64) return fields[0].toLower();
  }
  return std::nullopt;
}

namespace {

// How to change a setting that does not work: the key and the settings file that holds it.
QString changeSettingSentence(const QString& key, const QString& settingsFile) {
  const QString where = settingsFile.isEmpty() ? QStringLiteral("Mivo's settings") : settingsFile;
  // Starts with a space, since callers append it to a finished sentence.
  return QStringLiteral(" To change it, correct or remove %1 in %2.").arg(key, where);
}

}  // namespace

// Tells the user that a path set in the settings was refused, why, and what runs in its place.
// Empty when no override was refused, so that the notice shows only when there is something to
// correct.
QString overrideNotice(SelfHostTool tool, const SelfHostToolChoice& choice, const QString& settingsFile) {
  if (!choice.refusedOverride) return {};
  const SelfHostOverrideRefusal& refusal = *choice.refusedOverride;
  QString problem;
  switch (refusal.problem) {
    case SelfHostOverrideProblem::notAbsolute:
      problem = QStringLiteral("is not a full path");
      break;
    case SelfHostOverrideProblem::missing:
      problem = QStringLiteral("does not exist");
      break;
    case SelfHostOverrideProblem::notExecutable:
      problem = QStringLiteral("is not an executable file");
      break;
    case SelfHostOverrideProblem::cannotRun:
      problem = QStringLiteral("does not run");
      break;
  }
  const QString name = toolName(tool);
  // The three-argument form of arg fills all places in one pass; chained calls would also replace
  // a "%2" that happens to stand in the user's path.
  QString text = QStringLiteral("The %1 path set in the settings, %2, %3").arg(name, refusal.path, problem);
  const std::optional<SelfHostToolLocation>& used = choice.location;
  // A location that is itself the override is no replacement for it, so it is worded like finding
  // none.
  if (!used || used->source == SelfHostToolSource::override) {
    text += QStringLiteral(", and no other %1 was found.").arg(name);
  } else {
    QString copy;
    switch (used->source) {
      case SelfHostToolSource::updated:
        copy = QStringLiteral("the updated copy");
        break;
      case SelfHostToolSource::bundled:
        copy = QStringLiteral("the copy bundled with Mivo");
        break;
      // The branch above has already taken the override case; it stands here so that the switch
      // names each source.
      case SelfHostToolSource::path:
      case SelfHostToolSource::override:
        copy = QStringLiteral("the copy installed on this computer");
        break;
    }
    text += QStringLiteral(", so %1 is used instead (%2).").arg(copy, used->path);
  }
  return text + changeSettingSentence(toolOverrideKey(tool), settingsFile);
}

namespace {

// A tool's status line: its version and where it was found, or why none was.
QString describeFoundTool(SelfHostTool tool, const std::optional<SelfHostToolLocation>& location,
                          const std::shared_ptr<const ToolRunStop>& stop) {
  // Runs the tool and waits up to 10 seconds for it, so it belongs on a pool thread. A tool that
  // cannot be started, times out, is stopped or exits with an error still gets a line, with its
  // source but no version.
  if (!location) return notFoundText(tool);
  std::optional<QString> version;
  try {
    const ToolRunResult run = runTool({location->path, toolProbeArguments(tool), std::nullopt, QString(),
                                       std::chrono::seconds(10), 65536, stop});
    if (!run.timedOut && !run.stopped && run.exitCode == 0) version = parseToolVersion(tool, run.stdoutBytes);
  } catch (const ToolLaunchError&) {
  } catch (const ToolRunStopped&) {
  }
  const QString source = toolSourceText(location->source);
  // With a version the line reads "6.1 (<source>)", without one just "<source>".
  return version ? *version + QStringLiteral(" (") + source + QLatin1Char(')') : source;
}

}  // namespace

// The release address and the key path can both be set in the settings. The default address ends
// in a slash, which matters: QUrl::resolved replaces whatever follows the last slash with the file
// name.
YtdlpReleaseSource YtdlpReleaseSource::defaults(const UserDefaults& defaults) {
  YtdlpReleaseSource source;
  source.base =
      QUrl(defaults.string(QStringLiteral("selfHost.ytdlpReleaseURL"))
               .value_or(QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases/latest/download/")));
  source.keyringPath = defaults.string(QStringLiteral("selfHost.ytdlpReleaseKeyPath"))
                           .value_or(QString::fromLatin1(kShippedYtdlpReleaseKey));
  // value_or covers only a missing setting; one stored as empty text also gets the shipped key.
  if (source.keyringPath.isEmpty()) source.keyringPath = QString::fromLatin1(kShippedYtdlpReleaseKey);
  return source;
}

// Words the advice from the output of "apt-cache policy yt-dlp". Only equal installed and
// candidate versions count as the newest; empty output, as after a failed call, leads to the
// general advice.
QString packagedYtdlpAdvice(const QByteArray& aptPolicy) {
  // Returns what follows a label on the first line that begins with it: "  Installed: 1.2-1" gives
  // "1.2-1". The labels are English, which is why the command runs with LC_ALL=C.
  const auto field = [&aptPolicy](const QByteArray& name) -> QByteArray {
    for (const QByteArray& line : aptPolicy.split('\n')) {
      const QByteArray trimmed = line.trimmed();
      if (trimmed.startsWith(name)) return trimmed.mid(name.size()).trimmed();
    }
    return {};
  };
  const QByteArray installed = field("Installed:");
  const QByteArray candidate = field("Candidate:");
  if (!installed.isEmpty() && installed != "(none)" && installed == candidate)
    return QStringLiteral("This yt-dlp comes from the system's packages and is the newest they offer (") +
           QString::fromUtf8(installed) + QStringLiteral(").");
  return QStringLiteral(
      "This yt-dlp comes from the system's packages; update it with the package manager (for example: sudo "
      "apt "
      "install --only-upgrade yt-dlp).");
}

SelfHostToolchain::SelfHostToolchain(Dependencies dependencies, QObject* parent)
    : SelfHostToolchainPort(parent), deps_(std::move(dependencies)) {}

// Ends the waits on network replies while the members still exist. A download under way then
// resumes, throws ServiceClosed and unwinds through runUpdate without a message.
SelfHostToolchain::~SelfHostToolchain() { endWaitsOf(network_); }

QString SelfHostToolchain::home() const { return deps_.home.isEmpty() ? QDir::homePath() : deps_.home; }

QString SelfHostToolchain::modelsFolder() const { return updatedWhisperModelsFolder(); }

// A stored choice decides alone, even when its text matches no known browser; the automatic
// selection applies only when nothing is stored.
std::optional<SelfHostCookieBrowser> SelfHostToolchain::shownCookieBrowser() const {
  if (const auto stored = deps_.defaults.string(QString::fromLatin1(kCookieBrowserKey)))
    return cookieBrowserFromRawValue(*stored);
  return selectedCookieBrowser(deps_.defaults, home());
}

// -1 stands for no selected row.
int SelfHostToolchain::cookieBrowserIndex() const {
  const auto browser = shownCookieBrowser();
  return browser ? cookieOptions_.rowOf(*browser) : -1;
}

QString SelfHostToolchain::cookieNote() const {
  const auto browser = shownCookieBrowser();
  return browser ? cookieBrowserNotice(*browser, home()).value_or(QString()) : QString();
}

// A row that stands for no browser changes nothing. The choice is stored before the signal,
// because whoever answers the signal reads it back from the settings.
void SelfHostToolchain::chooseCookieBrowser(int row) {
  const auto browser = cookieOptions_.browserAt(row);
  if (!browser) return;
  deps_.defaults.setString(QString::fromLatin1(kCookieBrowserKey), cookieBrowserRawValue(*browser));
  Q_EMIT cookieBrowserChanged();
}

// Builds the work for a pool thread. Everything it needs is captured by value and `this` is not,
// so it may outlive the toolchain and does not touch its members from another thread.
std::function<SelfHostToolStatus()> SelfHostToolchain::toolDescriber(SelfHostTool tool) const {
  return [find = deps_.tools.chooser(tool), tool, stop = deps_.tools.runStop(),
          settingsFile = deps_.defaults.fileName()] {
    // One search serves both texts, so the status line and the notice speak of the same copy.
    const SelfHostToolChoice choice = find();
    return SelfHostToolStatus{describeFoundTool(tool, choice.location, stop),
                              overrideNotice(tool, choice, settingsFile)};
  };
}

QString SelfHostToolchain::describeWhisperModel() const {
  const auto model = resolveWhisperModel(deps_.defaults);
  if (!model) return QStringLiteral("None \u2014 PocketSphinx will be used instead");
  // Indexed by the model's source, so the order must follow that enumeration; a new source needs
  // an entry here.
  static const char* sources[] = {"custom path", "updated copy", "bundled"};
  // In SI units with one decimal: 1500000 bytes show as "1.5 MB", with the decimal sign of the
  // system's locale.
  return model->name + QStringLiteral(" \u00B7 ") +
         QLocale::system().formattedDataSize(model->sizeBytes, 1, QLocale::DataSizeSIFormat) +
         QStringLiteral(" (") + QString::fromLatin1(sources[static_cast<int>(model->source)]) +
         QLatin1Char(')');
}

// Empty unless a speech model path is set and unusable. The replacement named is the model the
// resolver finds now, or PocketSphinx when it finds none.
QString SelfHostToolchain::describeModelPathNotice() const {
  const std::optional<QString> unusable = unusableWhisperModelPath(deps_.defaults);
  if (!unusable) return {};
  const auto used = resolveWhisperModel(deps_.defaults);
  const QString instead = used ? used->name : QStringLiteral("PocketSphinx");
  return QStringLiteral("The speech model set in the settings, %1, is not a file, so %2 is used instead.")
             .arg(*unusable, instead) +
         changeSettingSentence(QString::fromLatin1(kWhisperModelPathKey), deps_.defaults.fileName());
}

void SelfHostToolchain::refresh() {
  // The browsers may have been installed or removed since the tab was last shown.
  Q_EMIT cookieBrowserChanged();
  // The new number makes a refresh still under way obsolete, so calls may overlap and the latest
  // one's results are shown.
  auto running = runRefresh(this, ++refreshGeneration_);
}

// Probes the tools one after another off the main thread and publishes all results together, so
// the tab does not show a mix of old and new lines. `self` is tested after each wait, before the
// next use of the toolchain.
QCoro::Task<void> SelfHostToolchain::runRefresh(QPointer<SelfHostToolchain> self, quint64 generation) {
  QThreadPool& pool = self->deps_.pool;
  std::vector<SelfHostToolStatus> statuses;
  for (SelfHostTool tool : kAllSelfHostTools) {
    SelfHostToolStatus status = co_await offMain(pool, self->toolDescriber(tool));
    statuses.push_back(std::move(status));
    if (!self) co_return;
  }
  if (self->refreshGeneration_ != generation) co_return;
  // The statuses follow the order of kAllSelfHostTools, so these indices hold only while that list
  // begins with yt-dlp, ffmpeg, whisper.
  self->ytdlp_ = statuses[0].line;
  self->ffmpeg_ = statuses[1].line;
  self->whisper_ = statuses[2].line;
  for (std::size_t i = 0; i < statuses.size(); ++i) self->notices_[i] = statuses[i].pathNotice;
  self->model_ = self->describeWhisperModel();
  self->modelNotice_ = self->describeModelPathNotice();
  Q_EMIT self->changed();
}

// One update at a time: the flag is set before the coroutine starts and cleared in runUpdate, so a
// second click meanwhile does nothing.
void SelfHostToolchain::updateYtdlp() {
  if (updating_) return;
  updating_ = true;
  updateMessage_ = QStringLiteral("Updating\u2026");
  Q_EMIT changed();
  auto running = runUpdate(this);
}

// Turns each outcome of verifiedUpdate into a message: refusals come back as text, failures as
// exceptions.
QCoro::Task<void> SelfHostToolchain::runUpdate(QPointer<SelfHostToolchain> self) {
  QString message;
  try {
    message = co_await self->verifiedUpdate();
  } catch (const ServiceClosed&) {
    co_return;  // the toolchain is going: nothing to tell
  } catch (const std::exception& error) {
    message = QStringLiteral("Update failed: ") + failureSentence(error);
  }
  if (!self) co_return;
  self->updating_ = false;
  // Keeps a long error text from filling the tab: 160 characters at most.
  self->updateMessage_ = message.left(160);
  Q_EMIT self->changed();
  self->refresh();
}

// Fetches one file into memory, with at most maxBytes accepted. Throws ServiceClosed when the
// toolchain ends and a runtime_error with a sentence for the user otherwise.
QCoro::Task<QByteArray> SelfHostToolchain::download(QUrl url, qint64 maxBytes) {
  QNetworkRequest request(url);
  // Follows redirects, which release downloads commonly use, but not from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // In milliseconds: Qt aborts the transfer when no data moves for three minutes, so a slow
  // download that still progresses goes on.
  request.setTransferTimeout(180000);
  std::unique_ptr<QNetworkReply, ToolchainReplyDeleter> reply(network_.get(request));
  BoundedReplyBody body(*reply, maxBytes);
  // The toolchain's destruction ends the wait (its manager's waits) inside it: a stop.
  if (!co_await replyDone(*reply)) throw ServiceClosed();
  // Tested before the reply's error, so that an oversized body gets its own message instead of the
  // general one.
  if (body.tooLarge()) throw std::runtime_error("The download is larger than any release.");
  // Without an HTTP status the attribute converts to 0, which the range test refuses as well.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
    throw std::runtime_error(QStringLiteral("%1 could not be downloaded.").arg(url.fileName()).toStdString());
  co_return body.take();
}

// Checks what can be checked locally first (the tool, its packaging, the key file, gpgv), so that
// a missing piece is told before anything is downloaded. Returns the sentence to show, also when
// it declines to update.
QCoro::Task<QString> SelfHostToolchain::verifiedUpdate() {
  QPointer<SelfHostToolchain> self(this);
  SelfHostToolSearch& tools = deps_.tools;
  QThreadPool& pool = deps_.pool;
  const std::optional<SelfHostToolLocation> current =
      co_await offMain(pool, tools.resolver(SelfHostTool::ytdlp));
  if (!current) co_return QStringLiteral("yt-dlp was not found, so there is nothing to update.");
  // A copy from the system's packages is left to the package manager, and the user gets advice
  // instead. Once an executable updated copy of Mivo's own exists, the update goes on.
  if (current && isPackaged(*current) && current->source != SelfHostToolSource::updated &&
      !QFileInfo(tools.updatedToolPath(SelfHostTool::ytdlp)).isExecutable()) {
    // A supplied packagePolicy replaces the apt-cache call; either way it runs on the pool, since
    // the command may take up to 30 seconds.
    std::function<QByteArray()> policy =
        deps_.packagePolicy ? deps_.packagePolicy : [stop = tools.runStop()] {
          try {
            const ToolRunResult run =
                runTool({QStringLiteral("/usr/bin/apt-cache"),
                         {QStringLiteral("policy"), QStringLiteral("yt-dlp")},
                         QMap<QString, QString>{{QStringLiteral("LC_ALL"), QStringLiteral("C")}},
                         QString(),
                         std::chrono::seconds(30),
                         65536,
                         stop});
            // A failed or late answer counts as none, which packagedYtdlpAdvice turns into the
            // general advice.
            return run.timedOut || run.exitCode != 0 ? QByteArray() : run.stdoutBytes;
          } catch (const ToolLaunchError&) {
            return QByteArray();
          }
        };
    co_return packagedYtdlpAdvice(co_await offMain(pool, std::move(policy)));
  }
  const YtdlpReleaseSource source =
      deps_.release ? deps_.release() : YtdlpReleaseSource::defaults(deps_.defaults);
  if (!QFileInfo(source.keyringPath).isFile())
    co_return QStringLiteral("yt-dlp's release key is missing, so nothing was updated. Put the key at ") +
        source.keyringPath + QLatin1Char('.');
  const QString gpgv = QStringLiteral("/usr/bin/gpgv");
  if (!QFileInfo(gpgv).isExecutable())
    co_return QStringLiteral("gpgv is missing, so the update cannot be checked.");
  const QByteArray sums = co_await download(source.base.resolved(QUrl(QStringLiteral("SHA2-256SUMS"))),
                                            static_cast<qint64>(mivo_base::answer_budget::kToolChecksums));
  const QByteArray signature =
      co_await download(source.base.resolved(QUrl(QStringLiteral("SHA2-256SUMS.sig"))),
                        static_cast<qint64>(mivo_base::answer_budget::kToolSignature));
  const QByteArray program =
      co_await download(source.base.resolved(QUrl(QStringLiteral("yt-dlp"))), kLargestRelease);
  // The downloads may have taken minutes; the toolchain can be gone by now, and `tools` refers to
  // one of its dependencies.
  if (!self) co_return QString();
  const QString target = tools.updatedToolPath(SelfHostTool::ytdlp);
  QFile keyFile(source.keyringPath);
  // gpgv wants a binary keyring, so an armored key is decoded first. At most 1 MiB (1 << 20 bytes)
  // of the file is read.
  const std::optional<QByteArray> key =
      keyFile.open(QIODevice::ReadOnly) ? dearmoredOpenPgp(keyFile.read(1 << 20)) : std::nullopt;
  if (!key)
    co_return QStringLiteral("yt-dlp's release key at ") + source.keyringPath +
        QStringLiteral(" could not be read, so nothing was updated.");
  // The blocking half of the update. It captures copies, not the toolchain, because it runs on a
  // pool thread. Failed checks return a sentence; failures to write files throw and reach the user
  // through runUpdate.
  auto install = [sums, signature, program, target, key = *key, gpgv, stop = tools.runStop()]() -> QString {
    const PrivateTemporaryFolder work(QString::fromLatin1(kYtdlpUpdateFolderPrefix));
    // A short write counts as a failure. The file closes when the function returns, which hands
    // its buffered bytes to the system before gpgv opens it by path.
    const auto write = [&work](const QString& name, const QByteArray& bytes) {
      QFile file(work.filePath(name));
      if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("Could not prepare the update folder.");
      return file.fileName();
    };
    const QString sumsPath = write(QStringLiteral("SHA2-256SUMS"), sums);
    const QString signaturePath = write(QStringLiteral("SHA2-256SUMS.sig"), signature);
    const QString keyring = write(QStringLiteral("release-key.gpg"), key);
    // gpgv accepts only keys in the given keyring and exits with 0 only for a good signature, so
    // the exit code is the verdict.
    const ToolRunResult check =
        runTool({gpgv,
                 {QStringLiteral("--keyring"), keyring, signaturePath, sumsPath},
                 QMap<QString, QString>{{QStringLiteral("LC_ALL"), QStringLiteral("C")}},
                 work.path(),
                 std::chrono::seconds(30),
                 65536,
                 stop});
    if (check.timedOut || check.stopped || check.exitCode != 0)
      return QStringLiteral("The release's signature did not check out; nothing was installed.");
    // Read from the same bytes whose signature was just checked. Taking a digest from the list
    // before that check would prove nothing about the program.
    const auto expected = checksumFor(sums, QStringLiteral("yt-dlp"));
    if (!expected) return QStringLiteral("The release lists no checksum for yt-dlp; nothing was installed.");
    if (QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex() != *expected)
      return QStringLiteral("The download did not match its checksum; nothing was installed.");
    // The folder does not exist before the first update; mkpath also succeeds when it does.
    if (!QDir().mkpath(QFileInfo(target).path()))
      return QStringLiteral("Could not prepare the update folder.");
    installAtomically(program, target);
    // The program is already installed here, so the version only improves the message: if the new
    // copy does not run, the answer is plain "Updated."
    std::optional<QString> version;
    try {
      const ToolRunResult run = runTool({target,
                                         {QStringLiteral("--version")},
                                         std::nullopt,
                                         QString(),
                                         std::chrono::seconds(10),
                                         65536,
                                         stop});
      if (!run.timedOut && !run.stopped && run.exitCode == 0)
        version = parseToolVersion(SelfHostTool::ytdlp, run.stdoutBytes);
    } catch (const ToolLaunchError&) {
    } catch (const ToolRunStopped&) {
    }
    return version ? QStringLiteral("Updated to ") + *version + QLatin1Char('.') : QStringLiteral("Updated.");
  };
  QString message = co_await offMain(pool, std::move(install));
  co_return message;
}

// Needs a host, so "example.com/video" is refused: without a scheme it parses as a bare path. The
// link is judged before the check for a running test, so a bad link gets its message even then.
void SelfHostToolchain::testLink(const QString& text) {
  const QString trimmed = text.trimmed();
  const QUrl url(trimmed, QUrl::StrictMode);
  if (trimmed.isEmpty() || !url.isValid() || url.host().isEmpty()) {
    testMessage_ = QStringLiteral("That does not look like a link.");
    Q_EMIT changed();
    return;
  }
  if (testing_) return;
  testing_ = true;
  testMessage_ = QStringLiteral("Reading\u2026");
  Q_EMIT changed();
  auto running = runTest(this, url);
}

// The queue is asked for anew at each test, so one set up later is found. Without a queue nothing
// is awaited, and `self` is still the caller's live object.
QCoro::Task<void> SelfHostToolchain::runTest(QPointer<SelfHostToolchain> self, QUrl url) {
  MediaIngestionQueue* queue = self->deps_.queue ? self->deps_.queue() : nullptr;
  QString message;
  if (!queue) {
    message = QStringLiteral("Reading links needs the media ingestion, which is not set up.");
  } else {
    const SelfHostMetadataOutcome outcome = co_await queue->readMetadata(url);
    if (!self) co_return;
    if (const auto* failure = std::get_if<SelfHostIngestFailure>(&outcome)) {
      message = failure->userMessage;
    } else {
      const SelfHostIngestMetadata& metadata = std::get<SelfHostIngestMetadata>(outcome);
      QStringList parts;
      if (metadata.title)
        parts << QStringLiteral("\u201C") + metadata.title->left(60) + QStringLiteral("\u201D");
      if (metadata.author) parts << QStringLiteral("by ") + *metadata.author;
      if (metadata.isVideo) parts << QStringLiteral("video");
      if (!metadata.entries.empty())
        parts << countText(std::ssize(metadata.entries)) + QStringLiteral(" items");
      message = parts.isEmpty() ? QStringLiteral("Read it, but there was no metadata.")
                                : parts.join(QStringLiteral(" \u00B7 "));
    }
  }
  // Reached with and without a queue and after a failed reading, so that the next test can start.
  self->testing_ = false;
  self->testMessage_ = message;
  Q_EMIT self->changed();
}

}  // namespace mivo
