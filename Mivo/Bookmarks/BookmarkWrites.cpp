/*
 * Sends the user's creates, uploads, deletes and note edits to the server, then brings the local
 * state in line. A change typically runs in one order: get the account, await the request, check
 * the account again, publish to the list, let the write-behind finish, then write the cache. Cache
 * failures are logged and do not fail the change, as the server has already answered. A batch goes
 * through the write-behind instead. A note edit that is only enqueued marks its row "queued", and
 * queuedRows_ keeps the earlier status until the outbox drains.
 */
#include "Bookmarks/BookmarkWrites.hpp"

#include <QPointer>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <utility>

#include "Bookmarks/BookmarkMapping.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/UserNoteEdit.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/QueuedEdits.hpp"

namespace mivo {

BookmarkWrites::BookmarkWrites(V2ProductionAPIClient& client, Parts parts, QObject* parent)
    : AccountBoundPart(client, parent),
      cache_(parts.cache),
      list_(parts.list),
      queuedDeletes_(parts.queuedDeletes),
      writeBehind_(parts.writeBehind),
      media_(parts.media),
      creates_(parts.creates) {
  // Fires on each drain report, but the rows are settled only once nothing is left in the outbox,
  // since a remaining entry may belong to one of them.
  connect(&client, &V2ProductionAPIClient::outboxDrained, this, [this](const QString& ownerID, quint32 left) {
    if (left == 0 && !queuedRows_.isEmpty()) QCoro::connect(settleQueuedRows(ownerID), this, [] {});
  });
  // A change held for the server (perhaps by an earlier run) reached a save: its row shows the
  // save as the server holds it now. A row shown as queued is settled with the outbox instead.
  connect(&client.queuedEdits(), &QueuedEdits::editSent, this, [this](const QString& path) {
    // The id is percent-decoded after the prefix is cut, so "bookmarks/a%2Fb" gives the id "a/b",
    // the form the list is searched with.
    const QString prefix = QStringLiteral("bookmarks/");
    if (!path.startsWith(prefix)) return;
    const QString id = QUrl::fromPercentEncoding(path.mid(prefix.size()).toUtf8());
    if (queuedRows_.contains(id) || !list_.bookmarks().indexOf(id)) return;
    QCoro::connect(refreshSentRow(id), this, [] {});
  });
}

// Ends the waits registered under this object, such as that of a create handed to `creates_`.
BookmarkWrites::~BookmarkWrites() { endWaitsOf(*this); }

namespace {

// The endpoint client in the request's own frame.
QCoro::Task<V2BookmarkPreviewDTO> sendBookmarkCreate(V2BookmarkAPI api, QString url,
                                                     std::optional<QString> note, QString key) {
  // Awaiting here keeps `api` in this coroutine's frame until the answer arrives. The sender below
  // returns its task without awaiting it, so a client local to it would be gone by then.
  co_return co_await api.createBookmark(std::move(url), std::move(note), std::move(key));
}

}  // namespace

// Returns the new save's id. The title travels in the request's note argument.
QCoro::Task<QString> BookmarkWrites::createBookmark(QString url, std::optional<QString> title) {
  const QString userID = co_await requireAccount();
  // The sender can be called after this object is gone, so it holds a guarded pointer and throws
  // ServiceClosed instead of touching a dead object.
  const QPointer<BookmarkWrites> self(this);
  std::function<QCoro::Task<V2BookmarkPreviewDTO>(QString)> send = [self, url, title](QString key) {
    if (!self) throw ServiceClosed();
    return self->bound(sendBookmarkCreate(self->v2(), url, title, std::move(key)));
  };
  // Arguments of awaited calls are named locals: GCC 12 may destroy a temporary twice there.
  const QString thing = QStringLiteral("save");
  // The key is made once, outside the sender, which takes it as an argument, so a repeated call
  // can carry the same key and be recognized as the same create.
  const QString key = PendingCreates::newKey();
  V2BookmarkPreviewDTO created;
  if (creates_)
    created = co_await creates_->make(thing, send, key, waitsOf(*this));
  else
    created = co_await send(key);
  if (!self) throw ServiceClosed();
  // The account may have changed while the request ran; this comes before the save enters the list
  // under `userID`.
  co_await guardAccount(userID);
  co_return co_await upsertCreatedBookmark(std::move(created), userID);
}

// `outcomes[i]` belongs to `links[i]` and holds either an id or a failure, so one failed link does
// not stop the others. ServiceClosed ends the whole batch. With five links and `inFlight` 2, links
// 0 and 1 are sent, the answer to 0 is awaited, then link 2 is sent, and so on.
QCoro::Task<std::vector<BookmarkCreation>> BookmarkWrites::createBookmarks(std::vector<NewBookmark> links,
                                                                           int inFlight) {
  const QString userID = co_await requireAccount();
  std::vector<BookmarkCreation> outcomes(links.size());
  std::vector<V2BookmarkPreviewDTO> created;
  created.reserve(links.size());
  // Answers are taken in the links' order; the window behind the oldest keeps sending. The
  // endpoint client lives in this frame as long as the requests it sends.
  V2BookmarkAPI api = v2();
  std::deque<std::pair<std::size_t, QCoro::Task<V2BookmarkPreviewDTO>>> sending;
  // At least one: with a window of zero nothing would be sent, and the loop would take the front
  // of an empty queue.
  const std::size_t window = static_cast<std::size_t>(std::max(inFlight, 1));
  std::size_t next = 0;
  while (next < links.size() || !sending.empty()) {
    if (next < links.size() && sending.size() < window) {
      NewBookmark& link = links[next];
      sending.emplace_back(next, api.createBookmark(std::move(link.url), std::move(link.note),
                                                    std::move(link.requestKey), std::move(link.title)));
      ++next;
      continue;
    }
    // Reached when the window is full or no link is left to send, so the queue holds at least one
    // request here. The index travels with the task because failures leave `created` shorter than
    // `outcomes`.
    auto [index, answer] = std::move(sending.front());
    sending.pop_front();
    try {
      created.push_back(co_await bound(std::move(answer)));
      outcomes[index].id = created.back().id;
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      outcomes[index].failure = std::current_exception();
    }
  }
  co_await guardAccount(userID);
  co_await publishCreatedBookmarks(std::move(created), userID);
  co_return outcomes;
}

// Puts a batch's answers in the list, the index and the write-behind. Failed links are not in
// `created`, and when it is empty nothing is published.
QCoro::Task<void> BookmarkWrites::publishCreatedBookmarks(std::vector<V2BookmarkPreviewDTO> created,
                                                          QString userID) {
  if (created.empty()) co_return;
  std::vector<Bookmark> fresh;
  fresh.reserve(created.size());
  QSet<QString> ids;
  // The batch's saves repeat their owner, type, status and platform: one copy of each is held for
  // all of them, as for a page of the feed, not one per save (an import makes many thousands).
  SharedTexts texts;
  // The newest first, as one create after another leaves them; a save answered twice (a replayed
  // request) is listed once.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    // Walking backwards, the answers A, B, A give A, B: the later answer for A is kept and the
    // earlier one skipped.
    Bookmark save = bookmarkFromPreview(*it, userID);
    save.shareTexts(texts);
    if (ids.contains(save.id())) continue;
    ids.insert(save.id());
    fresh.push_back(std::move(save));
  }
  // On top, before the created saves of earlier batches that wait.
  list_.addCreated(fresh, ids);
  // Indexing comes before the write, which moves `fresh` away.
  list_.index(fresh);
  co_await writeBehind_.write(std::move(fresh), userID);
}

// Drops parameters, spaces and case: "Image/PNG; q=1" becomes "image/png". The role and descriptor
// choices below compare case-sensitively, so they need this form.
QString BookmarkWrites::normalizedContentType(const QString& contentType) {
  return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

// Anything neither image nor audio, an empty type included, is uploaded as a file.
MediaUploadRole BookmarkWrites::mediaUploadRole(const QString& contentType) {
  if (contentType.startsWith(QLatin1String("image/"))) return MediaUploadRole::primary;
  if (contentType.startsWith(QLatin1String("audio/"))) return MediaUploadRole::voiceNote;
  return MediaUploadRole::file;
}

// Expects a normalized type; the first match wins and unknown types end as a plain "File". For
// audio, "Mivo Voice 3.m4a" is titled "Voice Memo" while "talk.mp3" keeps its name, and the file
// name is left out of the third field.
MediaBookmarkDescriptor BookmarkWrites::mediaBookmarkDescriptor(const QString& fileName,
                                                                const QString& contentType) {
  const QString file = QStringLiteral("file");
  if (contentType.startsWith(QLatin1String("image/")))
    return {fileName, file, fileName, "Image", "image", "image", "photo.fill"};
  if (contentType.startsWith(QLatin1String("audio/"))) {
    const QString title =
        fileName.startsWith(QLatin1String("Mivo Voice ")) ? QStringLiteral("Voice Memo") : fileName;
    return {title, "app", std::nullopt, "Audio", "voice_note", "audio", "waveform"};
  }
  if (contentType == QLatin1String("application/pdf"))
    return {fileName, file, fileName, "Document", "pdf", "file", "doc.richtext.fill"};
  if (contentType.startsWith(QLatin1String("text/")))
    return {fileName, file, fileName, "Document", "file", "file", "doc.text.fill"};
  return {fileName, file, fileName, "File", "file", "file", "doc.fill"};
}

// Works in two steps, the media object first and then the save that refers to it. If the second
// fails, the uploaded object is deleted so that it is not left without a save, and the creation's
// failure is thrown.
QCoro::Task<QString> BookmarkWrites::uploadMediaBookmark(QByteArray data, QString fileName,
                                                         QString contentType,
                                                         std::optional<qint64> durationMs) {
  const QString userID = co_await requireAccount();
  if (!media_) throw std::runtime_error("Media uploads are not available.");
  const QString type = normalizedContentType(contentType);
  const MediaBookmarkDescriptor descriptor = mediaBookmarkDescriptor(fileName, type);
  const QString mediaObjectID =
      co_await bound(media_->upload(std::move(data), type, mediaUploadRole(type), durationMs));
  std::optional<V2BookmarkPreviewDTO> created;
  std::exception_ptr failure;
  try {
    created = co_await bound(media_->createMediaBookmark(descriptor, mediaObjectID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    // The failure is kept for later because a catch block cannot contain co_await, and the
    // deletion has to be awaited.
    failure = std::current_exception();
  }
  if (failure) {
    try {
      co_await bound(media_->deleteMedia(mediaObjectID));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // Best effort: the creation's failure is what the caller needs to see.
    }
    std::rethrow_exception(failure);
  }
  co_await guardAccount(userID);
  co_return co_await upsertCreatedBookmark(std::move(*created), userID);
}

// Shows the save before it is stored: the list and savedAlone come first, and the cache follows.
// The id is returned even when the cache write fails, since the server already holds the save.
QCoro::Task<QString> BookmarkWrites::upsertCreatedBookmark(V2BookmarkPreviewDTO item, QString userID) {
  Bookmark created = bookmarkFromPreview(item, userID);
  const QString id = created.id();
  list_.publishFirst(created);
  Q_EMIT savedAlone(id);
  try {
    // Writes given earlier must land first; one still waiting could hold an older copy of this
    // save and overwrite the newer row.
    co_await writeBehind_.finish();
    co_await bound(cache_.upsertBookmark<Bookmark>(created, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkFailure("V2 SQLite cache upsert failed: %s", std::current_exception());
  }
  const std::vector<Bookmark> one{created};
  list_.index(one);
  list_.syncWidget();
  co_return id;
}

// Fetches the save and returns it whether or not it is listed. A listed row is replaced in place,
// an unlisted one is not added, and the cache is updated in both cases.
QCoro::Task<Bookmark> BookmarkWrites::refreshBookmarkDetail(QString id) {
  const QString userID = co_await requireAccount();
  const V2BookmarkDetailDTO detail = co_await bound(v2().bookmarkDetail(id));
  co_await guardAccount(userID);
  Bookmark refreshed = bookmarkFromDetail(detail, userID);
  const QString refreshedID = refreshed.id();
  const BookmarkRows& list = list_.bookmarks();
  if (const auto at = list.indexOf(refreshedID)) list_.publish(list.replaced(*at, refreshed));
  try {
    co_await writeBehind_.finish();
    co_await bound(cache_.upsertBookmark<Bookmark>(refreshed, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkFailure("V2 SQLite detail cache update failed: %s", std::current_exception());
  }
  co_return refreshed;
}

// The row leaves the list whether the server took the deletion or it was only enqueued. A failed
// request throws before anything local changes.
QCoro::Task<void> BookmarkWrites::deleteBookmark(QString id) {
  const QString userID = co_await requireAccount();
  const MivoCore::FfiMutationOutcome outcome = co_await bound(client_.performCoreMutation(
      QStringLiteral("DELETE"), V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), id),
      std::nullopt));
  co_await guardAccount(userID);
  // An enqueued deletion has not reached the server, so the id is remembered for this account. The
  // remembered ids are loaded before the new one is added.
  if (outcome == MivoCore::FfiMutationOutcome::enqueued) {
    co_await queuedDeletes_.load(userID);
    co_await queuedDeletes_.remember(id, userID);
    Q_EMIT changeQueued(id);
  }
  list_.deleted(id);
  list_.publish(list_.bookmarks().removedIf([&id](const Bookmark& b) { return b.id() == id; }));
  try {
    // A write still waiting might contain this save and put its row back after the deletion.
    co_await writeBehind_.finish();
    co_await bound(cache_.deleteBookmark(id, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkFailure("V2 SQLite cache delete failed: %s", std::current_exception());
  }
  list_.removeFromIndex(id);
  list_.syncWidget();
}

// Returns the note as the write left it, read from the written fields and not from the edit passed
// in. A save that is not listed gets no row or cache update, but its note is still returned.
QCoro::Task<std::optional<QString>> BookmarkWrites::updateUserNote(QString bookmarkID, RecordEdit edit) {
  const QString userID = co_await requireAccount();
  const EditedWrite written = co_await bound(v2().writeBookmark(bookmarkID, std::move(edit)));
  const MivoCore::FfiMutationOutcome outcome = written.outcome;
  const std::optional<QString> kept = userNoteOf(written.fields);
  co_await guardAccount(userID);
  const bool queued = outcome == MivoCore::FfiMutationOutcome::enqueued;
  if (queued) Q_EMIT changeQueued(bookmarkID);
  const BookmarkRows& list = list_.bookmarks();
  const auto at = list.indexOf(bookmarkID);
  if (!at) co_return kept;
  Bookmark changed = list[*at];
  changed.editExtras().userNote = kept;
  // The row says the note waits for the server, until the outbox lets it go.
  if (queued) {
    // Only the first queued edit records the status. With "ready" as the status, the first edit
    // stores "ready" and shows "queued"; a second one would otherwise store "queued", and the real
    // status would be lost.
    if (!queuedRows_.contains(bookmarkID)) queuedRows_.insert(bookmarkID, changed.status);
    changed.status = QStringLiteral("queued");
  }
  list_.publish(list.replaced(*at, changed));
  try {
    co_await writeBehind_.finish();
    co_await bound(cache_.upsertBookmark<Bookmark>(changed, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkFailure("V2 SQLite note cache update failed: %s", std::current_exception());
  }
  co_return kept;
}

// Started from a signal with no caller to take an exception, so failures end here.
QCoro::Task<void> BookmarkWrites::refreshSentRow(QString id) {
  try {
    (void)co_await refreshBookmarkDetail(std::move(id));
  } catch (const ServiceClosed&) {
  } catch (...) {
    // The row shows what it showed until the next refresh.
  }
}

// Gives rows marked "queued" their earlier status back, then fetches each from the server.
QCoro::Task<void> BookmarkWrites::settleQueuedRows(QString ownerID) {
  // The map is emptied before the first wait, so a note queued while this runs is recorded in the
  // new map and left for the next drain.
  const QHash<QString, std::optional<QString>> rows = std::exchange(queuedRows_, {});
  try {
    if (!co_await stillAccount(ownerID)) co_return;
    // Changes gather in this copy and are published together, so the views see one update and not
    // one per row.
    BookmarkRows list = list_.bookmarks();
    std::vector<Bookmark> settled;
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
      const auto at = list.indexOf(row.key());
      if (!at || list[*at].status != QLatin1String("queued")) continue;  // refreshed or gone since
      Bookmark save = list[*at];
      save.status = row.value();
      list = list.replaced(*at, save);
      settled.push_back(std::move(save));
    }
    if (settled.empty()) co_return;
    list_.publish(list);
    co_await writeBehind_.finish();
    for (const Bookmark& save : settled) {
      // Each save has its own try, so one failed cache write does not keep the others from being
      // stored.
      try {
        co_await bound(cache_.upsertBookmark<Bookmark>(save, ownerID));
      } catch (const ServiceClosed&) {
        throw;
      } catch (...) {
        logBookmarkFailure("V2 SQLite settled row cache update failed: %s", std::current_exception());
      }
    }
    // Comes after the earlier status is back in the list and its cache writes were tried, so a row
    // whose fetch fails no longer says "queued".
    for (const Bookmark& save : settled) {
      try {
        (void)co_await refreshBookmarkDetail(save.id());
      } catch (const ServiceClosed&) {
        throw;
      } catch (...) {
        // The row shows its own state until the next refresh.
      }
    }
  } catch (const ServiceClosed&) {
  }
}

}  // namespace mivo
