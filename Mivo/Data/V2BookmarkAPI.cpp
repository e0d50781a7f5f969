#include "Data/V2BookmarkAPI.hpp"

#include <QSet>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>

#include "Data/CloudIdentity.hpp"
#include "Data/FeedIDSet.hpp"
#include "Data/OffMain.hpp"
#include "Data/PagingRule.hpp"
#include "Data/SelfHostSecretStore.hpp"

namespace mivo {

namespace {

constexpr int kMaxFeedPage = 100;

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

// One page as the pager uses it, made on the pool: the items converted, the page's own parts let
// go of there.
struct ConvertedPage {
  std::vector<V2BookmarkPreviewDTO> items;
  std::vector<std::string> ids;  // the items' ids as the feed wrote them
  std::optional<std::string> nextCursor;
};

ConvertedPage convertedPage(MivoCore::FfiFeedPage page) {
  ConvertedPage converted;
  converted.items.reserve(page.bookmarks.size());
  converted.ids.reserve(page.bookmarks.size());
  for (auto& item : page.bookmarks) {
    converted.items.push_back(V2BookmarkPreviewDTO::fromFeed(item));
    converted.ids.push_back(std::move(item.id));
  }
  converted.nextCursor = std::move(page.nextCursor);
  return converted;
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

int V2BookmarkAPI::nextPageSize(int limit, int taken, int pageSize, int firstPageSize) {
  return std::min(
      {std::max(1, limit - taken), std::max(1, taken == 0 ? firstPageSize : pageSize), kMaxFeedPage});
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

  QSet<QString> cursors;
  // Every id received, packed (see FeedIDSet): a large library's ids cost a few bytes more than
  // their 16 each.
  FeedIDSet ids;
  std::size_t taken = 0;
  // Every item of every page, repeated ones too.
  PageWalk walk(kMaxFeedPage, kMaxListedBookmarks, QStringLiteral("bookmarks"),
                owner.selfHosted ? V2Server::selfHost : V2Server::cloud);
  std::optional<std::string> cursor;
  // The next page is asked for before this one is handed on: the server answers while the
  // receiver works. Its answer is looked at only after the owner check of its turn.
  std::optional<QCoro::Task<ConvertedPage>> ahead;
  for (;;) {
    co_await checkStillOwner();
    const auto size =
        static_cast<std::uint32_t>(nextPageSize(wanted, static_cast<int>(taken), pageSize, firstPageSize));
    auto fetch = [&core, cursor, size] {
      return [core, cursor, size] { return convertedPage(core->loadFeed(cursor, size, false)); };
    };
    std::optional<ConvertedPage> answered;
    try {
      if (ahead) {
        QCoro::Task<ConvertedPage> sent = std::move(*ahead);
        ahead.reset();
        answered = co_await std::move(sent);
      } else {
        answered = co_await offMain(pool, fetch());
      }
    } catch (const MivoCore::MivoError& error) {
      // The core retries a refused cloud token itself; a self-hosted client keeps its token.
      if (!owner.selfHosted || error.errorCase() != MivoCore::MivoError::Case::Http || error.status() != 401)
        throw;
    }
    if (!answered) {
      // The pairing token is read anew and the request sent once more, as single requests are:
      // a client made before the token changed still holds the old one.
      auto renewed = [&cores] {
        cores.resetSharedCoreClient();
        return cores.sharedCoreClient();
      };
      core = co_await offMain(pool, std::move(renewed));
      co_await checkStillOwner();
      answered = co_await offMain(pool, fetch());
    }
    ConvertedPage& page = *answered;
    // A server that ignores the page size, or whose cursor never ends, stops the run before the
    // pages take the memory.
    walk.take(page.items.size(), size);
    co_await checkStillOwner();
    std::vector<V2BookmarkPreviewDTO> fresh;
    fresh.reserve(page.items.size());
    for (std::size_t i = 0; i < page.items.size(); ++i) {
      if (taken + fresh.size() >= static_cast<std::size_t>(wanted)) break;
      if (!ids.insert(page.ids[i])) continue;
      fresh.push_back(std::move(page.items[i]));
    }
    page.items = {};
    taken += fresh.size();
    if (page.nextCursor && taken < static_cast<std::size_t>(wanted) &&
        !cursors.contains(QString::fromStdString(*page.nextCursor))) {
      const auto nextSize =
          static_cast<std::uint32_t>(nextPageSize(wanted, static_cast<int>(taken), pageSize, firstPageSize));
      ahead.emplace(offMain(pool, [core, next = page.nextCursor, nextSize] {
        return convertedPage(core->loadFeed(next, nextSize, false));
      }));
    }
    co_await onNew(std::move(fresh));
    if (page.nextCursor) {
      const QString next = QString::fromStdString(*page.nextCursor);
      if (cursors.contains(next))
        throw V2BookmarkMigrationError(V2BookmarkMigrationError::Case::repeatedCursor, owner.selfHosted);
      cursors.insert(next);
    }
    if (!page.nextCursor || taken >= static_cast<std::size_t>(wanted)) co_return taken;
    cursor = page.nextCursor;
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

QCoro::Task<EditedWrite> V2BookmarkAPI::writeBookmark(QString bookmarkId, RecordEdit edit) {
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
