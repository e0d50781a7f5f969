#include "Data/V2BookmarkAPI.hpp"

#include <QScopeGuard>
#include <QSet>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>

#include "Data/CloudIdentity.hpp"
#include "Data/FeedPagesAhead.hpp"
#include "Data/OffMain.hpp"
#include "Data/PagingRule.hpp"
#include "Data/SelfHostSecretStore.hpp"

namespace mivo {

namespace {

const QStringList& cloudAPIHosts() {
  static const QStringList hosts{defaultCloudBaseURL().host().toLower(),
                                 QStringLiteral("api.staging.mivo.app")};
  return hosts;
}

struct FeedOwner {
  bool selfHosted;
  std::optional<QString> account;
  bool operator==(const FeedOwner&) const = default;
};

// The owner as the pairing token this process last read or wrote tells it (as the request
// layer's account read answers): a self-hosted run's checks need no turn of the pool and of the
// keychain, which under load cost more than the page. None when it must be read.
std::optional<FeedOwner> knownOwner(const BackendContext& context) {
  if (!isSelfHostedBackend(context.defaults)) return std::nullopt;
  const std::optional<SecretRead> known = context.secrets.knownPairingToken();
  if (!known) return std::nullopt;
  return FeedOwner{
      true, known->value ? std::optional<QString>(QString::fromLatin1(kSelfHostedAccountID)) : std::nullopt};
}

}  // namespace

const char* V2BookmarkMigrationError::what() const noexcept {
  switch (case_) {
    case Case::invalidURL:
      return "Enter a valid HTTP or HTTPS URL.";
    case Case::repeatedCursor:
      return selfHosted_ ? "The Mivo server returned a repeated bookmark cursor."
                         : "Mivo production returned a repeated bookmark cursor.";
  }
  return "";
}

const char* V2FeedPagerStopped::what() const noexcept {
  return reason_ == Reason::cancelled ? "The bookmark feed load was cancelled."
                                      : "The account changed while the bookmark feed was loading.";
}

QString detectSourcePlatform(const QString& link) {
  const QString host = QUrl(link).host().toLower();
  static const QList<QPair<QStringList, QString>> platforms{
      {{QStringLiteral("youtube.com"), QStringLiteral("youtu.be")}, QStringLiteral("youtube")},
      {{QStringLiteral("instagram.com")}, QStringLiteral("instagram")},
      {{QStringLiteral("tiktok.com")}, QStringLiteral("tiktok")},
      {{QStringLiteral("twitter.com"), QStringLiteral("x.com")}, QStringLiteral("twitter")},
      {{QStringLiteral("reddit.com")}, QStringLiteral("reddit")},
      {{QStringLiteral("linkedin.com")}, QStringLiteral("linkedin")},
      {{QStringLiteral("spotify.com")}, QStringLiteral("spotify")},
      {{QStringLiteral("facebook.com"), QStringLiteral("fb.watch")}, QStringLiteral("facebook")},
  };
  for (const auto& [domains, name] : platforms) {
    for (const QString& domain : domains) {
      if (host == domain || host.endsWith(QLatin1Char('.') + domain)) return name;
    }
  }
  return QStringLiteral("web");
}

QString V2BookmarkAPI::newClientRequestId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<std::vector<V2BookmarkPreviewDTO>> V2BookmarkAPI::loadBookmarks(int limit, int pageSize,
                                                                            int firstPageSize,
                                                                            PageReceiver onPage,
                                                                            CancelCheck isCancelled) {
  auto taken = std::make_shared<std::vector<V2BookmarkPreviewDTO>>();
  auto onNew = [taken, onPage = std::move(onPage)](std::vector<V2BookmarkPreviewDTO> fresh) {
    taken->insert(taken->end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    // The receiver sees everything taken so far; no copy per page (a large library has many).
    return onPage(*taken);
  };
  co_await loadBookmarkPages(limit, pageSize, firstPageSize, std::move(onNew), std::move(isCancelled));
  co_return std::move(*taken);
}

QCoro::Task<std::size_t> V2BookmarkAPI::loadBookmarkPages(int limit, int pageSize, int firstPageSize,
                                                          NewItemsReceiver onNew, CancelCheck isCancelled) {
  const int wanted = std::max(0, limit);
  QThreadPool& pool = client_.pool();
  const BackendContext context = client_.context();
  auto ownerNow = [context] {
    return FeedOwner{isSelfHostedBackend(context.defaults), currentAccountID(context)};
  };
  auto readOwner = [context, &pool, ownerNow]() -> QCoro::Task<FeedOwner> {
    if (const std::optional<FeedOwner> known = knownOwner(context)) co_return *known;
    auto read = ownerNow;
    co_return co_await offMain(pool, std::move(read));
  };
  // The client and the account are fixed for the whole run.
  const FeedOwner owner = co_await readOwner();
  CoreClientFactory& cores = client_.cores();
  auto shared = [&cores] { return cores.sharedCoreClient(); };
  std::shared_ptr<CoreClientFactory::Client> core = co_await offMain(pool, std::move(shared));
  auto checkStillOwner = [&]() -> QCoro::Task<void> {
    if (isCancelled && isCancelled()) throw V2FeedPagerStopped(V2FeedPagerStopped::Reason::cancelled);
    if (co_await readOwner() != owner) throw V2FeedPagerStopped(V2FeedPagerStopped::Reason::accountChanged);
  };

  // Every item of every page, repeated ones too.
  PageWalk walk(FeedPagesAhead::kMaxFeedPage, kMaxListedBookmarks, QStringLiteral("bookmarks"),
                owner.selfHosted ? V2Server::selfHost : V2Server::cloud);
  QSet<QString> cursors;
  std::size_t taken = 0;
  // The pages are fetched ahead on the pool, each asked for as soon as the one before gave its
  // cursor; each answer is looked at only after the owner check of its turn.
  const std::shared_ptr<FeedPagesAhead> pages =
      FeedPagesAhead::start(pool, core, {wanted, pageSize, firstPageSize}, cores.pageBodies());
  const auto stopPages = qScopeGuard([&pages] { pages->stop(); });
  bool retried = false;
  std::optional<FeedPagesAhead::Page> held;  // a failed page taken behind others, looked at next
  for (;;) {
    co_await checkStillOwner();
    std::optional<FeedPagesAhead::Page> next = std::exchange(held, std::nullopt);
    if (!next) next = pages->takeReady();
    if (!next) next = co_await offMain(pool, [pages] { return pages->waitForNext(); });
    if (!next) co_return taken;  // not reached: a run that is not stopped ends with a page
    if (next->failure) {
      // The core retries a refused cloud token itself; a self-hosted client keeps its token.
      try {
        std::rethrow_exception(next->failure);
      } catch (const MivoCore::MivoError& error) {
        if (retried || !owner.selfHosted || error.errorCase() != MivoCore::MivoError::Case::Http ||
            error.status() != 401)
          throw;
      }
      // The pairing token is read anew and the request sent once more, as single requests are:
      // a client made before the token changed still holds the old one.
      auto renewed = [&cores] {
        cores.resetSharedCoreClient();
        return cores.sharedCoreClient();
      };
      core = co_await offMain(pool, std::move(renewed));
      co_await checkStillOwner();
      retried = true;
      pages->retryWith(core);
      continue;
    }
    retried = false;
    // The pages that have come meanwhile go with it, in order, in one hand-over: the receiver's
    // threads take one turn for all of them. A page that fails its checks, or fails, ends the
    // batch: the items before it are handed on first, as they were checked.
    std::vector<V2BookmarkPreviewDTO> fresh;
    std::exception_ptr refused;
    bool accepted = false;  // a page passed the paging rule: its items (maybe none) go on
    bool ended = false;
    for (std::optional<FeedPagesAhead::Page> page = std::move(next); page;) {
      try {
        // A server that ignores the page size, or whose cursor never ends, stops the run before
        // the pages take the memory.
        walk.take(page->received, page->asked);
      } catch (...) {
        refused = std::current_exception();
        break;
      }
      accepted = true;
      taken += page->fresh.size();
      if (fresh.empty()) {
        fresh = std::move(page->fresh);
      } else {
        fresh.insert(fresh.end(), std::make_move_iterator(page->fresh.begin()),
                     std::make_move_iterator(page->fresh.end()));
      }
      if (page->nextCursor) {
        const QString nextCursor = QString::fromStdString(*page->nextCursor);
        if (cursors.contains(nextCursor)) {
          refused = std::make_exception_ptr(
              V2BookmarkMigrationError(V2BookmarkMigrationError::Case::repeatedCursor, owner.selfHosted));
          break;
        }
        cursors.insert(nextCursor);
      }
      if (!page->nextCursor || taken >= static_cast<std::size_t>(wanted)) {
        ended = true;
        break;
      }
      page = pages->takeReady();
      if (page && page->failure) {
        held = std::move(page);
        break;
      }
    }
    co_await checkStillOwner();
    if (accepted) co_await onNew(std::move(fresh));
    if (refused) std::rethrow_exception(refused);
    if (ended) {
      // However the pages were batched, a change of owner or a cancel during the last hand-over
      // stops the run as one during any other would: the caller never takes the old library as
      // the new one's.
      co_await checkStillOwner();
      co_return taken;
    }
  }
}

QCoro::Task<V2BookmarkChangesDTO> V2BookmarkAPI::changesSince(qint64 since, int limit) {
  V2QueryItems items;
  items.append({QStringLiteral("since"), QString::number(since)});
  items.append({QStringLiteral("limit"), QString::number(limit)});
  const qint64 cap = V2ProductionAPIClient::answerCapFor(items, mivo_base::answer_budget::Item::changeEntry);
  V2BookmarkChangesDTO page =
      co_await client_.get<V2BookmarkChangesDTO>(QStringLiteral("sync/changes"), items, cap);
  const auto asked = static_cast<std::size_t>(std::max(limit, 0));
  page.mostOfOneKind = 0;
  for (const ChangeEntries& kind : page.kinds)
    page.mostOfOneKind = std::max(page.mostOfOneKind, kind.counted(asked));
  PageWalk::checkPage(page.mostOfOneKind, asked, QStringLiteral("changes"), client_.server());
  co_return page;
}

QCoro::Task<std::vector<V2BookmarkPreviewDTO>> V2BookmarkAPI::search(QString query, int limit) {
  const QString trimmed = query.trimmed();
  if (trimmed.isEmpty()) co_return {};
  V2QueryItems items;
  items.append({QStringLiteral("q"), trimmed});
  items.append({QStringLiteral("limit"), QString::number(limit)});
  const qint64 cap = V2ProductionAPIClient::answerCapFor(items, mivo_base::answer_budget::Item::searchHit);
  const V2SearchResponseDTO answer =
      co_await client_.get<V2SearchResponseDTO>(QStringLiteral("search"), items, cap);
  PageWalk::checkPage(answer.items.size(), static_cast<std::size_t>(std::max(limit, 0)),
                      QStringLiteral("search results"), client_.server());
  std::vector<V2BookmarkPreviewDTO> previews;
  previews.reserve(answer.items.size());
  for (const auto& item : answer.items) previews.push_back(item.bookmark);
  co_return previews;
}

QCoro::Task<V2BookmarkPreviewDTO> V2BookmarkAPI::createBookmark(QString url, std::optional<QString> note,
                                                                std::optional<QString> clientRequestId,
                                                                std::optional<QString> pageTitle) {
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      parsed.host().isEmpty()) {
    throw V2BookmarkMigrationError(V2BookmarkMigrationError::Case::invalidURL);
  }
  const QString absolute = parsed.toString(QUrl::FullyEncoded);
  V2CreateBookmarkRequestDTO body;
  body.sourcePlatform = detectSourcePlatform(absolute);
  body.sourceOriginalSharedUrl = absolute;
  const QString title = pageTitle.value_or(QString()).trimmed();
  body.displayTitle = title.isEmpty() ? parsed.host() : title;
  body.clientRequestId = clientRequestId.value_or(newClientRequestId());
  body.mediaIntent = QStringLiteral("none");
  if (note) body.details.userNote = body.details.searchableText = note->trimmed();
  const QString key = body.clientRequestId;
  const V2CreateBookmarkResponseDTO answer =
      co_await client_.post<V2CreateBookmarkResponseDTO>(QStringLiteral("bookmarks"), std::move(body), key);
  co_return answer.bookmark;
}

QCoro::Task<EditedWrite> V2BookmarkAPI::writeBookmark(const QString& bookmarkId, RecordEdit edit) {
  // The saves' route takes no version: the edit is laid on the save as read.
  return writeEdited(
      client_, RecordRoute::unchecked(V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), bookmarkId)),
      std::move(edit));
}

QCoro::Task<V2BookmarkDetailDTO> V2BookmarkAPI::bookmarkDetail(QString bookmarkId) {
  const V2QueryItems noQuery;
  const auto answer = co_await client_.get<V2BookmarkDetailResponseDTO>(
      V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), bookmarkId), noQuery);
  co_return answer.bookmark;
}

QString V2BookmarkAPI::mediaCacheKey(const QUrl& url) {
  QString absolute = url.toString(QUrl::FullyEncoded);
  if (!url.isValid()) return absolute;
  if (!cloudAPIHosts().contains(url.host().toLower()) || !url.path().contains(QLatin1String("/media/")))
    return absolute;
  QUrlQuery kept;
  for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyEncoded)) {
    if (name.compare(QLatin1String("variant"), Qt::CaseInsensitive) == 0) kept.addQueryItem(name, value);
  }
  QUrl rebuilt = url;
  rebuilt.setFragment(QString());
  if (kept.isEmpty()) {
    rebuilt.setQuery(QString());
  } else {
    rebuilt.setQuery(kept);
  }
  return rebuilt.isValid() ? rebuilt.toString(QUrl::FullyEncoded) : absolute;
}

}  // namespace mivo
