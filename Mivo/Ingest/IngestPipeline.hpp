// One link to one payload: the X road for posts on X that are not videos, else the metadata
// probe, a private working directory ("mivo-ingest-<UUID>", 0700), the media download within the
// 500 MB limit with its playability check (and the Instagram slides when the downloader got
// fewer items), then for videos the captions or a transcript, the frame text and a poster
// still. Only the probe, the directory and the download end an ingest with an error; the
// working directory goes with an ingest that ends in an error (the quit's among them), and holds
// its lock (Platform/OwnedTemporaryFolders) while this run lives, so the next start removes one
// a run left behind. Main thread (tools on workers).
#pragma once

#include <qcoro/qcorotask.h>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Ingest/IngestMedia.hpp"
#include "Ingest/IngestRecords.hpp"
#include "Ingest/MediaFetch.hpp"
#include "Ingest/Transcription.hpp"
#include "Ingest/YtdlpRuns.hpp"
#include "LocalAI/WhisperModelSearch.hpp"
#include "Platform/OwnedTemporaryFolders.hpp"

namespace mivo {

class UserDefaults;

namespace ingest {

struct IngestPipelineDependencies {
  const IngestTools& tools;
  const YtdlpRuns& ytdlp;
  IngestMedia& media;
  QNetworkAccessManager& network;
  const UserDefaults& defaults;
  std::function<std::optional<WhisperModelLocation>()> whisperModel;
  SpeechRecognition speech;
  MediaFetchPolicy fetchPolicy = defaultMediaFetchPolicy();
  QUrl syndicationBase;     // empty: X's own lookup
  QUrl instagramBase;       // empty: Instagram's own site
  QString temporaryFolder;  // empty: the system's
  std::shared_ptr<OwnedFolders> folders = std::make_shared<OwnedFolders>();
};

// The prefix of the working folders, which a start removes when no run holds them.
inline constexpr const char* kIngestFolderPrefix = "mivo-ingest-";

class IngestPipeline {
 public:
  explicit IngestPipeline(IngestPipelineDependencies deps) : deps_(std::move(deps)) {}

  QCoro::Task<SelfHostIngestPayload> ingestLink(QUrl link);
  QCoro::Task<SelfHostIngestMetadata> probeMetadata(QUrl link);
  QCoro::Task<std::vector<SelfHostIngestDownload>> downloadMedia(QUrl link, QString directory, bool isVideo);
  // The X road: a payload for a post on X read through the syndication lookup, none when the
  // normal road should take the link.
  QCoro::Task<std::optional<SelfHostIngestPayload>> syndicationIngest(QUrl link);
  QCoro::Task<std::optional<std::vector<SelfHostIngestDownload>>> fetchInstagramSlides(QUrl link,
                                                                                       QString directory,
                                                                                       int existingCount);

  // A new "mivo-ingest-<UUID>" folder, owner-only; throws ServiceError when it cannot be made.
  QString makeWorkingDirectory() const;
  static std::optional<QString> mimeType(const QString& fileName);
  static std::vector<SelfHostIngestDownload> collectDownloads(const QString& directory);
  static QStringList downloadArguments(const QStringList& base, const QStringList& format,
                                       const QString& directory, const QUrl& link);

 private:
  // The download and the video's evidence into `payload`, whose working folder is made.
  QCoro::Task<void> completeIngest(QUrl link, SelfHostIngestMetadata metadata,
                                   SelfHostIngestPayload& payload);

  IngestPipelineDependencies deps_;
};

}  // namespace ingest
}  // namespace mivo
