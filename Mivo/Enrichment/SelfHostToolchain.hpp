// SelfHostToolchain: the external media tools as the self-hosting settings show them: one status
// line per tool and for the whisper model, the yt-dlp update, the link test and the browser whose
// cookies yt-dlp may read. The update never
// runs downloaded code unchecked: the release's checksum list must carry a valid signature of the
// release key shipped with the application (gpgv), the downloaded program must match its
// SHA-256 there, and only then is it moved atomically into the application's tools folder. A
// yt-dlp installed by the system's packages is left to the package manager. Main thread; the
// tool runs and file work happen on the pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <array>
#include <optional>

#include "Enrichment/CookieBrowserOptions.hpp"
#include "Platform/SelfHostTools.hpp"
#include "SelfHost/SelfHostToolchainPort.hpp"

namespace mivo {

class MediaIngestionQueue;
class UserDefaults;

// The version text of a tool's probe output: ffmpeg's "ffmpeg version X ..." gives X, any other
// first non-empty line is cut to 40 characters; none without such a line.
std::optional<QString> parseToolVersion(SelfHostTool tool, const QByteArray& output);
// What the settings say of a custom path set for `tool` that the search did not take (or took only
// for want of another): what is wrong with it, which copy is used instead and where to change it.
// Empty when no custom path is set or it was used. `settingsFile` is the file the setting lives in.
QString overrideNotice(SelfHostTool tool, const SelfHostToolChoice& choice, const QString& settingsFile);

// One tool as the settings show it: its status line and the notice about its custom path.
struct SelfHostToolStatus {
  QString line;
  QString pathNotice;
};

// The checksum that a signed "SHA2-256SUMS" list gives for `name`, lower-case hex; none when absent.
std::optional<QByteArray> checksumFor(const QByteArray& sums, const QString& name);

// The yt-dlp maintainers' release key, built into the application (armored).
inline constexpr const char* kShippedYtdlpReleaseKey = ":/mivo/keys/yt-dlp-release-public.key";

struct YtdlpReleaseSource {
  QUrl base;            // the folder holding "yt-dlp", "SHA2-256SUMS" and "SHA2-256SUMS.sig"
  QString keyringPath;  // the release's public key: OpenPGP packets, armored or not
  // The key from "selfHost.ytdlpReleaseKeyPath", else the shipped one.
  static YtdlpReleaseSource defaults(const UserDefaults& defaults);
};

// What the update says of a yt-dlp that the system's packages installed, from `apt-cache policy
// yt-dlp`'s output: that it is the newest they offer when the installed version is the candidate,
// else how to upgrade it.
QString packagedYtdlpAdvice(const QByteArray& aptPolicy);

// The prefix of an update's private folder.
inline constexpr const char* kYtdlpUpdateFolderPrefix = "mivo-ytdlp-update";

class SelfHostToolchain final : public SelfHostToolchainPort {
  Q_OBJECT

 public:
  struct Dependencies {
    SelfHostToolSearch& tools;
    UserDefaults& defaults;
    QThreadPool& pool;
    std::function<MediaIngestionQueue*()> queue;
    std::function<YtdlpReleaseSource()> release;
    QString home;  // where the browsers' profiles are looked for; empty: the user's home
    // `apt-cache policy yt-dlp`'s output, run on the pool; empty: apt-cache itself.
    std::function<QByteArray()> packagePolicy;
  };
  explicit SelfHostToolchain(Dependencies dependencies, QObject* parent = nullptr);
  // An update's download under way ends here, telling nothing.
  ~SelfHostToolchain() override;

  void refresh() override;
  void updateYtdlp() override;
  void testLink(const QString& text) override;
  void chooseCookieBrowser(int row) override;

  QString ytdlpDescription() const override { return ytdlp_; }
  QString ffmpegDescription() const override { return ffmpeg_; }
  QString whisperDescription() const override { return whisper_; }
  QString whisperModelDescription() const override { return model_; }
  QString ytdlpPathNotice() const override { return notices_[0]; }
  QString ffmpegPathNotice() const override { return notices_[1]; }
  QString whisperPathNotice() const override { return notices_[2]; }
  QString whisperModelPathNotice() const override { return modelNotice_; }
  bool isUpdating() const override { return updating_; }
  QString updateMessage() const override { return updateMessage_.value_or(QString()); }
  bool isTesting() const override { return testing_; }
  QString testMessage() const override { return testMessage_.value_or(QString()); }
  QString modelsFolder() const override;
  QAbstractItemModel* cookieBrowsers() override { return &cookieOptions_; }
  // The stored choice, or the browser found first while none is stored.
  int cookieBrowserIndex() const override;
  // The note of the stored choice (or of the browser found first); empty for an unknown value.
  QString cookieNote() const override;

  // The status of one tool, as a call of its own for a pool thread; blocking (may probe and run
  // the tool). It holds what it reads, so it stays sound after the toolchain is gone.
  std::function<SelfHostToolStatus()> toolDescriber(SelfHostTool tool) const;
  QString describeWhisperModel() const;
  QString describeModelPathNotice() const;

 private:
  QString home() const;
  // The stored raw value, or the browser found first while none is stored; none for an unknown
  // stored value.
  std::optional<SelfHostCookieBrowser> shownCookieBrowser() const;

  static QCoro::Task<void> runRefresh(QPointer<SelfHostToolchain> self, quint64 generation);
  static QCoro::Task<void> runUpdate(QPointer<SelfHostToolchain> self);
  static QCoro::Task<void> runTest(QPointer<SelfHostToolchain> self, QUrl url);
  QCoro::Task<QString> verifiedUpdate();
  QCoro::Task<QByteArray> download(QUrl url, qint64 maxBytes);

  Dependencies deps_;
  CookieBrowserOptions cookieOptions_;
  QNetworkAccessManager network_;
  QString ytdlp_ = QStringLiteral("Checking\u2026");
  QString ffmpeg_ = QStringLiteral("Checking\u2026");
  QString whisper_ = QStringLiteral("Checking\u2026");
  QString model_ = QStringLiteral("Checking\u2026");
  QString modelNotice_;
  std::array<QString, std::size(kAllSelfHostTools)> notices_;
  bool updating_ = false;
  std::optional<QString> updateMessage_;
  bool testing_ = false;
  std::optional<QString> testMessage_;
  quint64 refreshGeneration_ = 0;
};

}  // namespace mivo
