// SelfHostToolchain: the external media tools as the self-hosting settings show them: one status
// line per tool and for the whisper model, the yt-dlp update and the link test. The update never
// runs downloaded code unchecked: the release's checksum list must carry a valid signature of the
// release key shipped with the application (gpgv), the downloaded program must match its
// SHA-256 there, and only then is it moved atomically into the application's tools folder. A
// yt-dlp installed by the system's packages is left to the package manager. Main thread; the
// tool runs and file work happen on the pool.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <optional>

#include "Platform/SelfHostTools.hpp"

namespace mivo {

class MediaIngestionQueue;
class UserDefaults;

// The version text of a tool's probe output: ffmpeg's "ffmpeg version X ..." gives X, any other
// first non-empty line is cut to 40 characters; none without such a line.
std::optional<QString> parseToolVersion(SelfHostTool tool, const QByteArray& output);
// The checksum that a signed "SHA2-256SUMS" list gives for `name`, lower-case hex; none when absent.
std::optional<QByteArray> checksumFor(const QByteArray& sums, const QString& name);

struct YtdlpReleaseSource {
  QUrl base;            // the folder holding "yt-dlp", "SHA2-256SUMS" and "SHA2-256SUMS.sig"
  QString keyringPath;  // the release's public key
  static YtdlpReleaseSource defaults(const UserDefaults& defaults);
};

class SelfHostToolchain : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString ytdlpDescription READ ytdlpDescription NOTIFY changed)
  Q_PROPERTY(QString ffmpegDescription READ ffmpegDescription NOTIFY changed)
  Q_PROPERTY(QString whisperDescription READ whisperDescription NOTIFY changed)
  Q_PROPERTY(QString whisperModelDescription READ whisperModelDescription NOTIFY changed)
  Q_PROPERTY(bool isUpdating READ isUpdating NOTIFY changed)
  Q_PROPERTY(QString updateMessage READ updateMessage NOTIFY changed)
  Q_PROPERTY(bool isTesting READ isTesting NOTIFY changed)
  Q_PROPERTY(QString testMessage READ testMessage NOTIFY changed)

 public:
  struct Dependencies {
    SelfHostToolSearch& tools;
    UserDefaults& defaults;
    QThreadPool& pool;
    std::function<MediaIngestionQueue*()> queue;
    std::function<YtdlpReleaseSource()> release;
  };
  explicit SelfHostToolchain(Dependencies dependencies, QObject* parent = nullptr);

  Q_INVOKABLE void refresh();
  Q_INVOKABLE void updateYtdlp();
  Q_INVOKABLE void testLink(const QString& text);

  QString ytdlpDescription() const { return ytdlp_; }
  QString ffmpegDescription() const { return ffmpeg_; }
  QString whisperDescription() const { return whisper_; }
  QString whisperModelDescription() const { return model_; }
  bool isUpdating() const { return updating_; }
  QString updateMessage() const { return updateMessage_.value_or(QString()); }
  bool isTesting() const { return testing_; }
  QString testMessage() const { return testMessage_.value_or(QString()); }

  // The status line of one tool; blocking (may probe the tool).
  QString describeTool(SelfHostTool tool) const;
  QString describeWhisperModel() const;

 Q_SIGNALS:
  void changed();

 private:
  static QCoro::Task<void> runRefresh(QPointer<SelfHostToolchain> self, quint64 generation);
  static QCoro::Task<void> runUpdate(QPointer<SelfHostToolchain> self);
  static QCoro::Task<void> runTest(QPointer<SelfHostToolchain> self, QUrl url);
  QCoro::Task<QString> verifiedUpdate();
  QCoro::Task<QByteArray> download(QUrl url, qint64 maxBytes);

  Dependencies deps_;
  QNetworkAccessManager network_;
  QString ytdlp_ = QStringLiteral("Checking\u2026");
  QString ffmpeg_ = QStringLiteral("Checking\u2026");
  QString whisper_ = QStringLiteral("Checking\u2026");
  QString model_ = QStringLiteral("Checking\u2026");
  bool updating_ = false;
  std::optional<QString> updateMessage_;
  bool testing_ = false;
  std::optional<QString> testMessage_;
  quint64 refreshGeneration_ = 0;
};

}  // namespace mivo
