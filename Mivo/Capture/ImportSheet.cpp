#include "Capture/ImportSheet.hpp"

#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <iterator>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/HeapRelease.hpp"
#include "Data/CountText.hpp"
#include "Data/OffMain.hpp"
#include "Data/OwnedPause.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

namespace {

const char* const kHTMLFilter = "Bookmark HTML (*.html *.htm)";
const char* const kCSVFilter = "CSV (*.csv)";
const char* const kPlistFilter = "Property list (*.plist)";

// The server could not be reached (or is failing for now), as opposed to refusing the link.
bool isUnreachable(const std::exception_ptr& failure) {
  using Case = V2ProductionAPIError::Case;
  try {
    std::rethrow_exception(failure);
  } catch (const V2ProductionAPIError& error) {
    if (error.errorCase() == Case::transport || error.errorCase() == Case::serverNotRunning) return true;
    return error.errorCase() == Case::http && (error.statusCode() >= 500 || error.statusCode() == 429);
  } catch (...) {
  }
  return false;
}

}  // namespace

ImportSheet::ImportSheet(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), record_(deps_.recordFolder) {
  interrupted_ = record_.load();
  if (interrupted_ && interruptedRemaining() <= 0) {
    record_.finish();
    interrupted_.reset();
  }
  notifier_.follow(&ImportSheet::changed,
                   {"count", "selectedSource", "isLoadingSource", "isImporting", "done", "total", "percent",
                    "result", "error", "interruptedSaved", "interruptedRemaining", "interruptedTotal"});
}

int ImportSheet::percent() const {
  return static_cast<int>(static_cast<double>(done_) / static_cast<double>(std::max(total_, 1)) * 100.0);
}

void ImportSheet::select(const QString& label) {
  const std::optional<ImportSource> source = importSourceFromLabel(label);
  if (!source) return;
  if (*source == ImportSource::chrome) {
    auto task = loadBrowser(*source);
    return;
  }
  QString message = QStringLiteral("Select a bookmark HTML or CSV export");
  QString filter = QString::fromLatin1(*source == ImportSource::html ? kHTMLFilter : kCSVFilter);
  if (*source == ImportSource::raindrop) message = QStringLiteral("Select your Raindrop.io CSV export");
  if (*source == ImportSource::safari) {
    // Safari keeps its bookmarks in Bookmarks.plist; on this system the user brings the file.
    message = QStringLiteral("Select a Safari Bookmarks.plist");
    filter = QString::fromLatin1(kPlistFilter);
  }
  if (!deps_.chooseFile) return;
  const std::optional<QString> path = deps_.chooseFile(message, filter);
  if (!path) return;
  auto task = loadFile(*path, source);
}

void ImportSheet::chooseFile() {
  if (!deps_.chooseFile) return;
  const std::optional<QString> path = deps_.chooseFile(
      QStringLiteral("Select a bookmark HTML or CSV export"),
      QString::fromLatin1(kHTMLFilter) + QStringLiteral(";;") + QString::fromLatin1(kCSVFilter));
  if (!path) return;
  auto task = loadFile(*path, std::nullopt);
}

void ImportSheet::dropFile(const QUrl& url) {
  if (!url.isLocalFile()) return;
  auto task = loadFile(url.toLocalFile(), std::nullopt);
}

ImportSheet::~ImportSheet() { endWaitsOf(*this); }

QCoro::Task<void> ImportSheet::loadBrowser(ImportSource source) {
  items_ = std::make_shared<const ImportLinks>();
  preview_.setItems({});
  result_.reset();
  const QString configHome = deps_.configHome;
  const ImportLimits limits = deps_.limits;
  // Made before the await: GCC 12 mishandles a lambda made inside the awaited call.
  std::function<std::vector<ImportedBookmark>()> read = [configHome, limits] {
    const std::optional<QString> path = importers::chromeBookmarksFile(configHome);
    if (!path) throw ImportError(QStringLiteral("Chrome bookmarks not found"));
    return importers::readChrome(importers::readFile(*path, limits), limits);
  };
  QString empty = QStringLiteral("No Chrome bookmarks were found.");
  co_await load(source, std::move(read), std::move(empty));
}

QCoro::Task<void> ImportSheet::loadFile(QString path, std::optional<ImportSource> source) {
  const ImportSource chosen = source.value_or(
      QFileInfo(path).suffix().toLower() == QLatin1String("csv") ? ImportSource::csv : ImportSource::html);
  const ImportLimits limits = deps_.limits;
  QString empty = QStringLiteral("The selected file did not contain any bookmarks.");
  if (chosen == ImportSource::raindrop)
    empty = QStringLiteral("The selected CSV did not contain any bookmarks.");
  if (chosen == ImportSource::safari)
    empty = QStringLiteral("No Safari bookmarks or Reading List items were found.");
  std::function<std::vector<ImportedBookmark>()> read = [path, chosen, limits] {
    const QByteArray bytes = importers::readFile(path, limits);
    switch (chosen) {
      case ImportSource::safari:
        return importers::readSafari(bytes, limits);
      case ImportSource::csv:
      case ImportSource::raindrop:
        return importers::readCSV(bytes, chosen, limits);
      case ImportSource::chrome:
        return importers::readChrome(bytes, limits);
      case ImportSource::html:
        break;
    }
    return importers::readHTML(bytes, limits);
  };
  co_await load(chosen, std::move(read), std::move(empty));
}

QCoro::Task<void> ImportSheet::load(ImportSource source, std::function<std::vector<ImportedBookmark>()> read,
                                    QString emptyMessage) {
  const quint64 generation = ++loadGeneration_;
  selectedSource_ = source;
  isLoadingSource_ = true;
  error_.reset();
  Q_EMIT changed();
  // The queue keeps the links in their compact form, the preview its first rows whole: the
  // readers' records of every link are let go on the pool.
  struct Queue {
    ImportLinks links;
    std::vector<ImportedBookmark> preview;
  };
  std::function<Queue()> queue = [read = std::move(read)] {
    std::vector<ImportedBookmark> all = read();
    const auto shown = std::min<std::size_t>(all.size(), ImportPreviewModel::kMaxRows);
    Queue q{ImportLinks::of(all), {}};
    q.preview.assign(std::make_move_iterator(all.begin()),
                     std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(shown)));
    return q;
  };
  std::optional<Queue> items;
  std::optional<QString> failure;
  try {
    items = co_await whileAlive(this, offMain(deps_.pool, std::move(queue)));
  } catch (const ServiceClosed&) {
    co_return;
  } catch (...) {
    failure = localizedDescription(std::current_exception());
  }
  // Cancelled or replaced meanwhile: what it read belongs to no screen.
  if (generation != loadGeneration_) co_return;
  if (items) {
    items_ = std::make_shared<const ImportLinks>(std::move(items->links));
    preview_.setItems(items->preview);
    if (items_->empty()) error_ = emptyMessage;
  } else {
    error_ = failure;
  }
  isLoadingSource_ = false;
  Q_EMIT changed();
}

void ImportSheet::startOver() {
  ++loadGeneration_;
  ++runGeneration_;
  items_ = std::make_shared<const ImportLinks>();
  preview_.setItems({});
  isImporting_ = false;
  done_ = total_ = 0;
  result_.reset();
  error_.reset();
  selectedSource_.reset();
  isLoadingSource_ = false;
  Q_EMIT changed();
}

void ImportSheet::startImport() { auto started = runImport(); }

void ImportSheet::continueImport() { auto started = resumeImport(); }

void ImportSheet::discardInterrupted() {
  if (!interrupted_ || isImporting_) return;
  record_.finish();
  interrupted_.reset();
  Q_EMIT changed();
}

QCoro::Task<void> ImportSheet::runImport() {
  ImportRun fresh;
  fresh.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  fresh.source = selectedSource_.value_or(ImportSource::html);
  fresh.items = items_;
  interrupted_.reset();
  co_await run(std::move(fresh), {});
}

QCoro::Task<void> ImportSheet::resumeImport() {
  if (!interrupted_ || isImporting_) co_return;
  ImportRun resumed = std::move(*interrupted_);
  interrupted_.reset();
  isImporting_ = true;  // until the run itself starts: no second press
  Q_EMIT changed();
  QSet<QString> saved;
  if (deps_.savedLinks) {
    try {
      saved = co_await whileAlive(this, deps_.savedLinks());
    } catch (const ServiceClosed&) {
      co_return;
    } catch (...) {
      // Without the library's links nothing is skipped.
    }
  }
  co_await run(std::move(resumed), std::move(saved));
}

void ImportSheet::releaseHeapLater() {
  deps_.pool.start([] { releaseFreedHeapMemory(); });
}

QString ImportSheet::requestKey(const QString& runId, int position) {
  return QUuid::createUuidV5(QUuid::fromString(runId), QStringLiteral("import-link-%1").arg(position))
      .toString(QUuid::WithoutBraces);
}

QCoro::Task<void> ImportSheet::run(ImportRun record, QSet<QString> skipped) {
  // The run keeps going after "Start over" (its saves are the user's), but then no longer
  // writes into the screen it left.
  const quint64 generation = runGeneration_;
  const int total = static_cast<int>(record.items->size());
  const int first = record.handled;
  if (first == 0) record_.begin(record);
  isImporting_ = true;
  result_.reset();
  error_.reset();
  done_ = first;
  total_ = total;
  Q_EMIT changed();
  int saved = record.saved;
  const Pacing pacing = deps_.pacing ? deps_.pacing() : Pacing{};
  const int batch = std::max(pacing.batch, 1);
  int waits = 0;  // for the server, since the last batch it answered whole
  QString waiting;
  const std::function<QString(const QString&)> sentence = [](const QString& reason) {
    return QStringLiteral("The import is not finished yet: %1 It goes on once the server answers.")
        .arg(reason);
  };
  for (int from = first; from < total;) {
    const int to = std::min(total, from + batch);
    // A link the library holds (saved by the stopped run, whose last batch may not have been
    // recorded) is not sent again.
    std::vector<NewBookmark> links;
    std::vector<int> positions;
    const ImportLinks& items = *record.items;
    for (int i = from; i < to; ++i) {
      QString url = items.url(std::size_t(i));
      if (skipped.contains(url)) continue;
      links.push_back({std::move(url), items.folder(std::size_t(i)), requestKey(record.id, i),
                       items.title(std::size_t(i))});
      positions.push_back(i);
    }
    std::vector<BookmarkCreation> outcomes;
    if (!links.empty()) {
      // A batch the server has not answered for a second is told while it waits.
      QString waitTold;
      std::unique_ptr<QTimer> telling =
          deps_.creates && waiting.isEmpty() ? deps_.creates->tellWhileWaiting(sentence, waitTold) : nullptr;
      try {
        outcomes = co_await whileAlive(this, deps_.save(std::move(links)));
      } catch (const ServiceClosed&) {
        co_return;
      } catch (...) {
        outcomes.assign(positions.size(), BookmarkCreation{std::nullopt, std::current_exception()});
      }
      telling.reset();
      if (!waitTold.isEmpty()) waiting = waitTold;
    }
    std::size_t sent = 0;
    std::optional<int> unanswered;
    std::exception_ptr silence;
    for (int i = from; i < to; ++i) {
      if (sent >= positions.size() || positions[sent] != i) {
        ++saved;
        continue;
      }
      const BookmarkCreation& outcome = outcomes.at(sent++);
      if (!outcome.failure) {
        ++saved;
      } else if (isUnreachable(outcome.failure)) {
        unanswered = i;
        silence = outcome.failure;
        break;
      }
      // An item the library refuses is counted as not saved; the run goes on.
    }
    if (unanswered) {
      // Nothing the server did not refuse is given up: the run goes on from this link once the
      // server answers, or waits to be continued from it (those after it that were saved are
      // answered by their keys then).
      record.handled = *unanswered;
      record.saved = saved;
      record_.progress(record.id, *unanswered, saved);
      QString told;
      if (deps_.creates && waits < PendingCreates::kWaits) {
        ++waits;
        try {
          told = co_await whileAlive(this, deps_.creates->waitToSendAgain(silence, sentence, waitsOf(*this)));
        } catch (const Cancelled&) {
          co_return;
        }
      }
      if (!told.isEmpty()) {
        waiting = told;
        from = *unanswered;
        continue;
      }
      if (deps_.creates) deps_.creates->settled(waiting);
      // Why it stopped shows beside the way on (a full disk, a server away).
      error_ = localizedDescription(silence);
      interrupted_ = std::move(record);
      isImporting_ = false;
      done_ = total_ = 0;
      Q_EMIT changed();
      co_return;
    }
    waits = 0;
    if (deps_.creates) deps_.creates->settled(std::exchange(waiting, QString()));
    record_.progress(record.id, to, saved);
    // The batches' answers and the lists published for them leave freed memory inside the heap.
    if ((to - first) % kLinksBetweenHeapReleases < batch || to == total) releaseHeapLater();
    if (generation == runGeneration_) {
      done_ = to;
      Q_EMIT changed();
    }
    const auto evenSent = std::count_if(positions.begin(), positions.end(), [](int i) { return i % 2 == 0; });
    if (pacing.pause.count() > 0 && evenSent > 0) {
      try {
        co_await whileAlive(this, pauseFor(*this, pacing.pause * evenSent));
      } catch (const ServiceClosed&) {
        co_return;
      }
    }
    from = to;
  }
  record_.finish();
  if (generation != runGeneration_) co_return;
  done_ = saved;
  total_ = total;
  result_ = saved == total ? QStringLiteral("Imported %1 bookmarks").arg(countText(saved))
                           : QStringLiteral("Imported %1 of %2; some items could not be saved")
                                 .arg(countText(saved), countText(total));
  Q_EMIT changed();
}

}  // namespace mivo
