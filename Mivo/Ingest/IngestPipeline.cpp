/*
 * Turns one link into media files plus the text that can be read from them, with yt-dlp as the
 * main source and two web lookups beside it. ingestLink tries the X lookup first, then probes,
 * makes a folder and hands over to completeIngest, which downloads and, for videos, gathers text.
 * An empty optional from the X or Instagram step means that the usual way goes on, while an
 * exception ends the ingest. Downloads are found by listing the folder after a run, so earlier
 * media must be cleared before a new attempt.
 */
#include "Ingest/IngestPipeline.hpp"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>
#include <cerrno>
#include <system_error>

#include "Data/AppLog.hpp"
#include "Ingest/IngestMetadata.hpp"
#include "Ingest/InstagramWebGraph.hpp"
#include "Ingest/TwitterSyndication.hpp"

namespace mivo::ingest {

namespace {

// yt-dlp tries the slash-separated choices from left to right: H.264 video up to 1080 lines joined
// with m4a audio, then the best single mp4 file, then the best single file of any type. A post
// that offers just one webm file with sound still downloads, through the last choice.
const QStringList kVideoFormat{QStringLiteral("-f"),
                               QStringLiteral("bv*[height<=1080][vcodec^=avc1]+ba[ext=m4a]/b[ext=mp4]/b"),
                               QStringLiteral("--merge-output-format"), QStringLiteral("mp4")};
const QStringList kOtherFormat{QStringLiteral("-f"), QStringLiteral("b")};
// The tail of kVideoFormat without the pair of streams that needs merging, for the retry in
// downloadMedia.
const QStringList kProgressiveFormat{QStringLiteral("-f"), QStringLiteral("b[ext=mp4]/b")};

// Called once no usable file was found. The timeout is tested first, since a stopped run may carry
// a non-zero exit code too and would then be reported as an ordinary failure. Exit code 0 with
// nothing to show ends as noMedia.
[[noreturn]] void failFromRun(const ToolRunResult& run) {
  if (run.timedOut) throw SelfHostToolError::timedOut(SelfHostTool::ytdlp);
  if (run.exitCode != 0) throw SelfHostToolError::failed(SelfHostTool::ytdlp, run.stderrText);
  throw SelfHostIngestError(SelfHostIngestError::Case::noMedia);
}

void removeFiles(const std::vector<SelfHostIngestDownload>& downloads) {
  for (const auto& d : downloads) QFile::remove(d.path);
}

// The result points into `list`, so it holds only while that vector lives unchanged.
const SelfHostIngestDownload* firstVideo(const std::vector<SelfHostIngestDownload>& list) {
  for (const auto& d : list) {
    if (d.isVideo) return &d;
  }
  return nullptr;
}

}  // namespace

// Goes by the last suffix alone, in any letter case, without opening the file: "Clip.MP4" gives
// video/mp4, "clip.mp4.part" gives none. collectDownloads skips names without a type, so a new
// format must be added here before its files are seen.
std::optional<QString> IngestPipeline::mimeType(const QString& fileName) {
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext == u"mp4" || ext == u"m4v") return QStringLiteral("video/mp4");
  if (ext == u"mov") return QStringLiteral("video/quicktime");
  if (ext == u"webm") return QStringLiteral("video/webm");
  if (ext == u"jpg" || ext == u"jpeg") return QStringLiteral("image/jpeg");
  if (ext == u"png") return QStringLiteral("image/png");
  if (ext == u"webp") return QStringLiteral("image/webp");
  if (ext == u"heic") return QStringLiteral("image/heic");
  return std::nullopt;
}

// Looks only at files directly in the folder, so what fetchInstagramSlides puts into its "slides"
// subfolder is not listed.
std::vector<SelfHostIngestDownload> IngestPipeline::collectDownloads(const QString& directory) {
  std::vector<SelfHostIngestDownload> out;
  QStringList names = QDir(directory).entryList(QDir::Files | QDir::NoDotAndDotDot);
  // The numbers in front of the names are zero-padded, so sorting by text keeps the order of the
  // post: "002-b.jpg" comes before "010-a.jpg".
  names.sort();
  for (const QString& name : names) {
    const auto type = mimeType(name);
    if (!type) continue;
    const QFileInfo info(QDir(directory).filePath(name));
    const qint64 size = info.size();
    // Empty and oversized files are passed over without an error; one of exactly
    // kIngestMaxFileBytes is kept.
    if (!info.isFile() || size < 1 || size > kIngestMaxFileBytes) continue;
    out.push_back({info.absoluteFilePath(), type->startsWith(QStringLiteral("video/")), *type, size});
  }
  return out;
}

// The link goes last, after "--", so it is never read as an option. The output template pads the
// playlist position to three digits, which the sorting in collectDownloads relies on.
QStringList IngestPipeline::downloadArguments(const QStringList& base, const QStringList& format,
                                              const QString& directory, const QUrl& link) {
  return base + format +
         QStringList{QStringLiteral("--max-filesize"),
                     QString::number(kIngestMaxFileBytes),
                     QStringLiteral("--no-part"),
                     QStringLiteral("-o"),
                     QDir(directory).filePath(QStringLiteral("%(playlist_index)03d-%(id)s.%(ext)s")),
                     QStringLiteral("--"),
                     link.toString(QUrl::FullyEncoded)};
}

QString IngestPipeline::makeWorkingDirectory() const {
  const QString parent = deps_.temporaryFolder.isEmpty() ? QDir::tempPath() : deps_.temporaryFolder;
  try {
    return deps_.folders->make(parent, QString::fromLatin1(kIngestFolderPrefix));
  } catch (const std::system_error& error) {
    // Callers get the system's reason in a ServiceError, so they need not know the error type of
    // the folder code.
    throw ServiceError(QStringLiteral("Could not create a working folder: ") +
                       QString::fromLocal8Bit(error.code().message().c_str()));
  }
}

QCoro::Task<SelfHostIngestMetadata> IngestPipeline::probeMetadata(QUrl link) {
  // A refused link ends before any process starts, with the same kind of error as a failed run.
  // downloadMedia does not test the link itself; ingestLink reaches it only after this probe has
  // passed.
  if (!isDownloadableLink(link))
    throw SelfHostToolError::failed(SelfHostTool::ytdlp, QStringLiteral("ERROR: Unsupported URL"));
  const QStringList arguments =
      co_await deps_.ytdlp.baseArguments() +
      QStringList{QStringLiteral("--dump-single-json"), QStringLiteral("--no-download"), QStringLiteral("--"),
                  link.toString(QUrl::FullyEncoded)};
  auto awaited1 = deps_.ytdlp.runWithCookieFallback(arguments, 30);
  const ToolRunResult run = co_await std::move(awaited1);
  const QJsonDocument document = QJsonDocument::fromJson(run.stdoutBytes);
  // A JSON object on the output wins over the exit code, so a run that printed the metadata and
  // then ended with an error still counts. The reasons for failure are looked at only without one.
  if (document.isObject()) co_return metadataFromJSON(document.object(), link);
  if (run.timedOut) throw SelfHostToolError::timedOut(SelfHostTool::ytdlp);
  if (run.exitCode != 0) throw SelfHostToolError::failed(SelfHostTool::ytdlp, run.stderrText);
  throw SelfHostIngestError(SelfHostIngestError::Case::unreadableMetadata);
}

QCoro::Task<std::optional<std::vector<SelfHostIngestDownload>>> IngestPipeline::fetchInstagramSlides(
    QUrl link, QString directory, int existingCount) {
  if (!instagram::shortcode(link)) co_return std::nullopt;
  const QUrl base =
      deps_.instagramBase.isEmpty() ? QUrl(QString::fromLatin1(instagram::kWebBase)) : deps_.instagramBase;
  auto awaited2 = instagram::fetchPost(deps_.defaults, link, base, deps_.fetchPolicy.waits);
  const auto post = co_await std::move(awaited2);
  if (!post) co_return std::nullopt;
  // Slides are worth fetching only if the post has more than the downloader got: with 5 files at
  // hand and 5 slides the files stay, with 1 file and 5 slides the fetch goes on.
  if (existingCount >= static_cast<int>(post->slides.size())) co_return std::nullopt;
  const QString slides = QDir(directory).filePath(QStringLiteral("slides"));
  // mkdir fails on a folder that exists, so one from an earlier call has to go first. If mkdir
  // still fails, the downloader's files stand.
  QDir(slides).removeRecursively();
  if (::mkdir(QFile::encodeName(slides).constData(), 0700) != 0) co_return std::nullopt;
  std::vector<SelfHostIngestDownload> records;
  MediaFetchPolicy policy = deps_.fetchPolicy;
  policy.maxBytes = kIngestMaxFileBytes;
  for (std::size_t i = 0; i < post->slides.size(); ++i) {
    const auto& slide = post->slides[i];
    const QString name = QString::asprintf("%03d-slide.", static_cast<int>(i + 1)) +
                         (slide.isVideo ? QStringLiteral("mp4") : QStringLiteral("jpg"));
    const QString path = QDir(slides).filePath(name);
    auto awaited3 = fetchMediaToFile(deps_.network, slide.url, path, policy);
    const auto size = co_await std::move(awaited3);
    // A slide that cannot be fetched is left out and the rest go on; its number stays unused, so
    // the others keep their positions.
    if (!size) continue;
    const auto type = mimeType(name);
    if (!type) continue;
    records.push_back({path, slide.isVideo, *type, *size});
  }
  // Counted again, now by what arrived. With 1 file at hand and 3 of 5 slides fetched, the slides
  // replace the file; with only 1 fetched, the slides folder is dropped and the file stays. The
  // removal cannot touch the new slides, which lie one folder deeper.
  if (existingCount < static_cast<int>(records.size())) {
    removeFiles(collectDownloads(directory));
    qCInfo(AppLog::data, "Instagram: fetched %d slides via the web query", static_cast<int>(records.size()));
    co_return records;
  }
  QDir(slides).removeRecursively();
  co_return std::nullopt;
}

// A failed run is not an error by itself: its result is used only if neither the folder nor the
// Instagram lookup yields a file. At most one retry follows, and only for a video that cannot be
// played.
QCoro::Task<std::vector<SelfHostIngestDownload>> IngestPipeline::downloadMedia(QUrl link, QString directory,
                                                                               bool isVideo) {
  const QStringList base = co_await deps_.ytdlp.baseArguments();
  auto awaited4 = deps_.ytdlp.runWithCookieFallback(
      downloadArguments(base, isVideo ? kVideoFormat : kOtherFormat, directory, link), 600);
  const ToolRunResult r = co_await std::move(awaited4);
  std::vector<SelfHostIngestDownload> found = collectDownloads(directory);
  auto awaited5 = fetchInstagramSlides(link, directory, static_cast<int>(found.size()));
  auto slides = co_await std::move(awaited5);
  std::vector<SelfHostIngestDownload> list = slides ? *slides : found;
  if (list.empty()) failFromRun(r);
  const SelfHostIngestDownload* video = firstVideo(list);
  // Posts that are not videos, and lists without a video file, are returned without the
  // playability check.
  if (!isVideo || !video) co_return list;
  auto awaited6 = deps_.media.isPlayableVideo(video->path);
  const bool playable = co_await std::move(awaited6);
  if (playable) co_return list;

  qCInfo(AppLog::data, "Downloaded video is unreadable; retrying with a progressive format");
  // The unplayable files must go before the second run, or collectDownloads would list them among
  // its results.
  removeFiles(list);
  auto awaited7 = deps_.ytdlp.runWithCookieFallback(
      downloadArguments(co_await deps_.ytdlp.baseArguments(), kProgressiveFormat, directory, link), 600);
  const ToolRunResult r2 = co_await std::move(awaited7);
  std::vector<SelfHostIngestDownload> found2 = collectDownloads(directory);
  if (found2.empty()) failFromRun(r2);
  const SelfHostIngestDownload* video2 = firstVideo(found2);
  if (!video2) co_return found2;
  auto awaited8 = deps_.media.isPlayableVideo(video2->path);
  const bool playable2 = co_await std::move(awaited8);
  if (playable2) co_return found2;
  throw SelfHostIngestError(SelfHostIngestError::Case::unreadableMedia);
}

// Declines for links without a post ID, for videos and for posts that yield neither text nor
// photos; ingestLink then probes the link itself, so an X video is probed twice.
QCoro::Task<std::optional<SelfHostIngestPayload>> IngestPipeline::syndicationIngest(QUrl link) {
  if (!twitter::postID(link)) co_return std::nullopt;
  try {
    auto awaited9 = probeMetadata(link);
    const auto metadata = co_await std::move(awaited9);
    if (metadata.isVideo) co_return std::nullopt;
  } catch (const std::exception&) {
    // A failed probe is dropped: the lookup may still read the post.
  }
  const QUrl base = deps_.syndicationBase.isEmpty() ? QUrl(QString::fromLatin1(twitter::kSyndicationBase))
                                                    : deps_.syndicationBase;
  auto awaited10 = twitter::fetchPost(deps_.network, link, base);
  const auto post = co_await std::move(awaited10);
  if (!post || (!post->text && post->photos.empty())) co_return std::nullopt;
  SelfHostIngestPayload payload;
  payload.directory = makeWorkingDirectory();
  MediaFetchPolicy policy = deps_.fetchPolicy;
  policy.maxBytes = kIngestMaxFileBytes;
  try {
    for (std::size_t i = 0; i < post->photos.size(); ++i) {
      const QString name = QString::asprintf("%03d-photo.jpg", static_cast<int>(i + 1));
      const QString path = QDir(payload.directory).filePath(name);
      auto awaited11 = fetchMediaToFile(deps_.network, post->photos[i], path, policy);
      const auto size = co_await std::move(awaited11);
      // A photo that cannot be fetched is skipped, so the payload may hold fewer photos than the
      // post.
      if (!size) continue;
      payload.downloads.push_back(
          {path, false, mimeType(name).value_or(QStringLiteral("image/jpeg")), *size});
    }
  } catch (...) {
    // The payload never reaches a caller on this path, so its folder is removed here before the
    // error goes on.
    QDir(payload.directory).removeRecursively();
    throw;
  }
  SelfHostIngestMetadata& m = payload.metadata;
  m.caption = post->text;
  m.author = post->authorName;
  m.authorHandle = post->authorHandle;
  m.publishedAt = post->publishedAt;
  m.permalink = link.toString(QUrl::FullyEncoded);
  m.extractorKey = QStringLiteral("twitter:syndication");
  qCInfo(AppLog::data, "X: recovered %d characters and %d photos via syndication",
         static_cast<int>(post->text.value_or(QString()).size()), static_cast<int>(payload.downloads.size()));
  co_return payload;
}

// A coroutine: its arguments are its own copies.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
QCoro::Task<void> IngestPipeline::completeIngest(QUrl link, SelfHostIngestMetadata metadata,
                                                 SelfHostIngestPayload& payload) {
  // `payload` is a reference into the frame of ingestLink, which has to stay suspended until this
  // coroutine ends. A download error passes through to its catch block.
  auto awaited14 = downloadMedia(link, payload.directory, metadata.isVideo);
  payload.downloads = co_await std::move(awaited14);
  if (!metadata.isVideo) co_return;
  // Points into payload.downloads, which must not change from here on. It is null if the metadata
  // promised a video but only images came; the captions are then still tried and the steps on the
  // file are skipped.
  const SelfHostIngestDownload* video = firstVideo(payload.downloads);
  if (metadata.hasEnglishCaptions) {
    auto awaited15 = fetchEnglishCaptions(deps_.ytdlp, link, payload.directory);
    auto captions = co_await std::move(awaited15);
    if (captions) {
      payload.transcript = captions;
      payload.transcriptEngine = QStringLiteral("subtitles");
    }
  }
  // Speech recognition runs only if captions were not offered or could not be fetched.
  if (!payload.transcript && video) {
    const auto model = deps_.whisperModel ? deps_.whisperModel() : std::nullopt;
    auto awaited16 = transcribeMedia(deps_.tools, model, deps_.speech, video->path, payload.directory);
    const auto result = co_await std::move(awaited16);
    payload.transcript = result.text;
    payload.transcriptEngine = result.engine;
  }
  if (video) {
    auto awaited17 = deps_.media.recognizeFrameText(video->path);
    payload.frameText = co_await std::move(awaited17);
    if (!metadata.thumbnailURL) {
      auto poster = deps_.media.posterStill(video->path);
      payload.posterJPEG = co_await std::move(poster);
    }
  }
}

QCoro::Task<SelfHostIngestPayload> IngestPipeline::ingestLink(QUrl link) {
  auto awaited12 = syndicationIngest(link);
  auto x = co_await std::move(awaited12);
  if (x) co_return std::move(*x);
  auto awaited13 = probeMetadata(link);
  const SelfHostIngestMetadata metadata = co_await std::move(awaited13);
  SelfHostIngestPayload payload;
  payload.metadata = metadata;
  // Made outside the try block: if this throws, there is no folder to remove.
  payload.directory = makeWorkingDirectory();
  try {
    co_await completeIngest(link, metadata, payload);
  } catch (...) {
    QDir(payload.directory).removeRecursively();
    throw;
  }
  co_return payload;
}

}  // namespace mivo::ingest
