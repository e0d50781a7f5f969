// The counting of a survey and a verification, and the family passes of saves, day dumps,
// records and custom collections.
#include <QUuid>

#include "Data/CountText.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/Migration/MigrationDocuments.hpp"
#include "SelfHost/Migration/MigrationInventory.hpp"

namespace mivo {

namespace {

// The listings wrap their pages differently: saves and records under "data", day dumps under
// "items".
const QString kData = QStringLiteral("data");
const QString kItems = QStringLiteral("items");

}  // namespace

// Key and tail are each encoded as one segment, so ("d1", "items") gives day-dumps/d1/items, and a
// tail made of two segments would not work here.
QString dayDumpPath(const QString& dayKey, const QString& tail) {
  return MigrationHTTPClient::pathOf(QStringLiteral("day-dumps"), dayKey, tail);
}

// ---- counts ----

QCoro::Task<LibraryInventory> LibraryMigrator::takeInventory(MigrationHTTPClient& client, bool counting) {
  // Reads the four kinds of listing one after another into a single inventory. The walks pass
  // neither a key nor a family, unlike the copying passes below. The callbacks refer to the locals
  // here, so each walk is awaited before the next step.
  LibraryInventory inventory;
  int saves = 0;
  auto pending = forEachPage(
      client, QStringLiteral("bookmarks"), kData, std::nullopt,
      [this, &inventory, &saves, counting](QJsonArray page) -> QCoro::Task<void> {
        inventory.addSaves(page);
        // Counts rows for the progress text, so saves without an id are included.
        saves += static_cast<int>(page.size());
        if (counting) setCurrentItem(QStringLiteral("Counting saves\u2026 ") + countText(saves));
        co_return;
      },
      std::nullopt);
  co_await std::move(pending);

  auto pending2 = forEachPage(
      client, QStringLiteral("day-dumps"), kItems, std::nullopt,
      [&inventory](QJsonArray page) -> QCoro::Task<void> {
        inventory.addDays(page);
        co_return;
      },
      std::nullopt);
  co_await std::move(pending2);

  for (const QString& collection : migratedRecordCollections()) {
    auto pending3 = forEachPage(
        client,
        MigrationHTTPClient::pathOf(QStringLiteral("collections"), collection, QStringLiteral("records")),
        kData, std::nullopt,
        [&inventory, collection](QJsonArray page) -> QCoro::Task<void> {
          inventory.addRecords(collection, page);
          co_return;
        },
        std::nullopt);
    co_await std::move(pending3);
  }

  // Custom collections come in a single reply, not page by page.
  auto pending4 = client.get(QStringLiteral("custom-collections"));
  const QJsonObject collections = co_await std::move(pending4);
  inventory.addCollections(collectionList(collections));
  // Clears the counting text so that it does not linger after the survey.
  if (counting) setCurrentItem(QString());
  co_return inventory;
}

QCoro::Task<std::optional<MigrationVerification>> LibraryMigrator::computeVerification(
    MigrationDirection direction) {
  const auto ends = endpoints(direction);
  // The comparison needs the source inventory held in runSource_; without it there is no
  // verification.
  if (!runSource_) co_return std::nullopt;
  try {
    auto destination = client(ends.second);
    // The destination is read afresh, so the result rests on what it lists now and not on what the
    // passes believe they sent.
    const LibraryInventory there = co_await takeInventory(*destination, false);
    // The first value is what the source holds, the second how much of it was found. With 10 saves
    // at the source and 9 of their ids at the destination, bookmarks read 10 and 9.
    co_return MigrationVerification{runSource_->counts(), runSource_->presentIn(there, checkpoint_.mediaMap)};
  } catch (const std::exception&) {
    // A destination that cannot be read gives no verification; the error does not travel to the
    // caller.
    co_return std::nullopt;
  }
}

// ---- saves ----

QCoro::Task<bool> LibraryMigrator::copyBookmarks(MigrationHTTPClient& source,
                                                 MigrationHTTPClient& destination) {
  // Ids the destination already holds. The whole listing is read before the source walk starts,
  // because copyBookmarkPage decides from it what to skip.
  std::set<QString> existing;
  auto pending5 = forEachPage(
      destination, QStringLiteral("bookmarks"), kData, std::nullopt,
      [&existing](QJsonArray page) -> QCoro::Task<void> {
        collectDocumentIDs(page, existing);
        co_return;
      },
      std::nullopt);
  co_await std::move(pending5);
  // The callback hands back the page's own task, so a page's saves are posted within the walk,
  // which is awaited below while existing is still alive.
  auto pending6 = forEachPage(
      source, QStringLiteral("bookmarks"), kData, QStringLiteral("bookmarks:list"),
      [this, &existing, &destination](QJsonArray page) {
        return copyBookmarkPage(std::move(page), existing, destination);
      },
      MigrationFamily::bookmarks);
  const Walk walk = co_await std::move(pending6);
  co_return walk.complete;
}

QCoro::Task<void> LibraryMigrator::copyBookmarkPage(QJsonArray page, const std::set<QString>& existing,
                                                    MigrationHTTPClient& destination) {
  constexpr auto family = MigrationFamily::bookmarks;
  for (const auto& value : page) {
    // Tested before each save, so a cancel takes effect between items as well as during a request.
    cancel_->check();
    const QJsonObject item = value.toObject();
    const auto idValue = item.value(QStringLiteral("id"));
    if (!idValue.isString()) {
      // A save without an id has no key to be copied under. It is not sent, but still counted so
      // that progress can move on.
      markDone(family);
      continue;
    }
    const QString id = idValue.toString();
    const QString title = stringMember(item, "displayTitle");
    setCurrentItem(item.value(QStringLiteral("displayTitle")).isString() ? title : id);
    co_await copyItem(family, id, QStringLiteral("bookmarks:") + id, existing.contains(id),
                      [this, &item, &id, &destination]() -> QCoro::Task<bool> {
                        // The listed save stays as it was; only this copy gets the new media
                        // references.
                        QJsonObject body = item;
                        // Works from the map filled by copyMedia, so the media pass has to come
                        // before this one for references to name the copies.
                        rewriteMediaReferences(body, checkpoint_.mediaMap);
                        // The key depends on the save's id alone, so a repeated attempt sends the
                        // same one.
                        auto pending7 = destination.post(QStringLiteral("bookmarks"), body,
                                                         QStringLiteral("migrate-bookmark-") + id);
                        co_await std::move(pending7);
                        // A post was made, so copyItem counts the save as done and not as skipped.
                        co_return true;
                      });
  }
}

// ---- day dumps ----

QCoro::Task<bool> LibraryMigrator::copyDayDumps(MigrationHTTPClient& source,
                                                MigrationHTTPClient& destination) {
  // Read once, so every day created in this pass gets the same time zone.
  const QString zone = env_.timeZone();
  std::set<QString> existing;
  auto listed = forEachPage(
      destination, QStringLiteral("day-dumps"), kItems, std::nullopt,
      [&existing](QJsonArray page) -> QCoro::Task<void> {
        for (const auto& day : page) {
          const QJsonObject object = day.toObject();
          const auto key = object.value(QStringLiteral("dayKey"));
          // Either spelling of the key is accepted, "dayKey" first, as in copyDayDumpPage and the
          // inventory.
          existing.insert(key.isString() ? key.toString() : stringMember(object, "day_key"));
        }
        co_return;
      },
      std::nullopt);
  co_await std::move(listed);
  auto pending8 = forEachPage(
      source, QStringLiteral("day-dumps"), kItems, QStringLiteral("dayDumps:list"),
      [this, &existing, &source, &destination, zone](QJsonArray page) {
        return copyDayDumpPage(std::move(page), existing, source, destination, zone);
      },
      MigrationFamily::dayDumps);
  const Walk walk = co_await std::move(pending8);
  co_return walk.complete;
}

QCoro::Task<void> LibraryMigrator::copyDayDumpPage(QJsonArray page, const std::set<QString>& existing,
                                                   MigrationHTTPClient& source,
                                                   MigrationHTTPClient& destination, QString timeZone) {
  constexpr auto family = MigrationFamily::dayDumps;
  for (const auto& value : page) {
    cancel_->check();
    const QJsonObject day = value.toObject();
    QString key = day.value(QStringLiteral("dayKey")).isString() ? stringMember(day, "dayKey")
                                                                 : stringMember(day, "day_key");
    // A day with neither spelling cannot be addressed by a path; it is counted and passed over.
    if (!day.value(QStringLiteral("dayKey")).isString() && !day.value(QStringLiteral("day_key")).isString()) {
      markDone(family);
      continue;
    }
    setCurrentItem(key);
    // A day is compared item by item on every run: one copied before may have gained items since.
    co_await copyItem(family, key, QStringLiteral("day:") + key, false,
                      [this, &key, &existing, &timeZone, &source, &destination]() -> QCoro::Task<bool> {
                        // Whether the day exists is told to copyDay instead of copyItem, where it
                        // would skip the day whole. There it decides only if the day must be
                        // created first.
                        auto copied = copyDay(key, existing.contains(key), timeZone, source, destination);
                        co_return co_await std::move(copied);
                      });
  }
}

QCoro::Task<bool> LibraryMigrator::copyDay(QString key, bool exists, QString timeZone,
                                           MigrationHTTPClient& source, MigrationHTTPClient& destination) {
  // The key is one segment: a key holding "/" cannot reach another route.
  const QString itemsPath = dayDumpPath(key, QStringLiteral("items"));
  // Becomes true with the first write to the destination. If the source has items a, b and c and
  // the destination a and b, only c is posted and the day counts as done; if nothing is lacking,
  // false makes copyItem count it as skipped.
  bool sent = false;
  if (!exists) {
    QJsonObject ensureBody;
    ensureBody.insert(QStringLiteral("dayKey"), key);
    ensureBody.insert(QStringLiteral("timezone"), timeZone);
    // Creates the day before its items are read from or posted to the destination. This counts as
    // sent, so a new day without items is done, not skipped.
    auto pending9 = destination.post(dayDumpPath(key, QStringLiteral("ensure")), ensureBody, std::nullopt);
    co_await std::move(pending9);
    sent = true;
  }
  auto pending10 = source.get(itemsPath);
  const QJsonObject sourceReply = co_await std::move(pending10);
  const QJsonArray sourceItems = pageItems(sourceReply, kItems);
  // Ids of the items the destination already has for this day; those are not posted again.
  std::set<QString> present;
  auto pending11 = destination.get(itemsPath);
  const QJsonObject presentReply = co_await std::move(pending11);
  for (const auto& item : pageItems(presentReply, kItems)) {
    const auto id = item.toObject().value(QStringLiteral("id"));
    if (id.isString()) present.insert(id.toString());
  }
  for (const auto& itemValue : sourceItems) {
    QJsonObject item = itemValue.toObject();
    QString id = stringMember(item, "id");
    if (!item.value(QStringLiteral("id")).isString()) {
      // The same item of the same day always gets the same id, so a resume finds it.
      id = deterministicID(QStringLiteral("day:") + key, item);
      // The made id travels in the body, so the destination's listing can show it on the next run.
      item.insert(QStringLiteral("id"), id);
    }
    if (present.contains(id)) continue;
    // Must follow the making of the id: that is derived from the item as the source gave it, and
    // rewriting first would make it depend on the state of the media map.
    rewriteMediaReferences(item, checkpoint_.mediaMap);
    auto pending12 = destination.post(itemsPath, item, QStringLiteral("migrate-item-") + id);
    co_await std::move(pending12);
    sent = true;
  }
  co_return sent;
}

// ---- records ----

QCoro::Task<bool> LibraryMigrator::copyRecords(MigrationHTTPClient& source,
                                               MigrationHTTPClient& destination) {
  // One unfinished walk makes the whole pass unfinished, but the remaining collections are still
  // walked.
  bool complete = true;
  for (const QString& collection : migratedRecordCollections()) {
    const QString path =
        MigrationHTTPClient::pathOf(QStringLiteral("collections"), collection, QStringLiteral("records"));
    // Kept per collection, since the same id may occur in two collections and must not hide a
    // record of the other.
    std::set<QString> existing;
    auto pending13 = forEachPage(
        destination, path, kData, std::nullopt,
        [&existing](QJsonArray page) -> QCoro::Task<void> {
          collectDocumentIDs(page, existing);
          co_return;
        },
        std::nullopt);
    co_await std::move(pending13);
    // The key names the collection, which keeps the walks of different collections apart.
    auto pending14 = forEachPage(
        source, path, kData, QStringLiteral("records:") + collection,
        [this, collection, &existing, &destination](QJsonArray page) {
          return copyRecordPage(std::move(page), collection, existing, destination);
        },
        MigrationFamily::records);
    const Walk walk = co_await std::move(pending14);
    complete = complete && walk.complete;
  }
  co_return complete;
}

QCoro::Task<void> LibraryMigrator::copyRecordPage(QJsonArray page, QString collection,
                                                  const std::set<QString>& existing,
                                                  MigrationHTTPClient& destination) {
  constexpr auto family = MigrationFamily::records;
  for (const auto& value : page) {
    cancel_->check();
    // Not const: a missing id is added below and the media references are later rewritten in
    // place.
    QJsonObject record = value.toObject();
    // Taken before the references are rewritten, for an id made from content would otherwise
    // change with the media map.
    const QString id = recordDocumentID(collection, record);
    // A record without an id keeps one id across runs, carried in its body.
    if (!record.value(QStringLiteral("documentId")).isString() &&
        !record.value(QStringLiteral("id")).isString())
      record.insert(QStringLiteral("id"), id);
    setCurrentItem(collection + QLatin1Char('/') + id);
    // The done key carries the collection as well, so record 1 of collection a is "record:a:1" and
    // cannot be mistaken for record 1 of b.
    co_await copyItem(family, id, QStringLiteral("record:") + collection + QLatin1Char(':') + id,
                      existing.contains(id),
                      [this, &record, &collection, &id, &destination]() -> QCoro::Task<bool> {
                        // Changes the record itself, which is fine because copyItem runs this at
                        // most once and the record is not used afterwards.
                        rewriteMediaReferences(record, checkpoint_.mediaMap);
                        auto pending15 = destination.post(
                            MigrationHTTPClient::pathOf(QStringLiteral("collections"), collection,
                                                        QStringLiteral("records")),
                            record, QStringLiteral("migrate-record-") + collection + QLatin1Char('-') + id);
                        co_await std::move(pending15);
                        co_return true;
                      });
  }
}

// ---- custom collections ----

QCoro::Task<bool> LibraryMigrator::copyCustomCollections(MigrationHTTPClient& source,
                                                         MigrationHTTPClient& destination) {
  constexpr auto family = MigrationFamily::customCollections;
  auto pending16 = source.get(QStringLiteral("custom-collections"));
  const QJsonObject sourceList = co_await std::move(pending16);
  const QJsonArray collections = collectionList(sourceList);
  // The single reply holds the full list, so the total is known before the first copy.
  setTotal(family, static_cast<int>(collections.size()));
  // Ids of the collections the destination already has; copyItem skips these without a request.
  std::set<QString> present;
  auto pending17 = destination.get(QStringLiteral("custom-collections"));
  const QJsonObject destinationList = co_await std::move(pending17);
  for (const auto& c : collectionList(destinationList)) {
    const auto id = c.toObject().value(QStringLiteral("id"));
    if (id.isString()) present.insert(id.toString());
  }
  for (const auto& value : collections) {
    cancel_->check();
    const QJsonObject collection = value.toObject();
    // Without an id neither the items path nor the keys can be built, so the collection is only
    // counted.
    if (!collection.value(QStringLiteral("id")).isString()) {
      markDone(family);
      continue;
    }
    const QString id = stringMember(collection, "id");
    // The name is for display; the id stands in when there is none.
    setCurrentItem(collection.value(QStringLiteral("name")).isString() ? stringMember(collection, "name")
                                                                       : id);
    co_await copyItem(family, id, QStringLiteral("collection:") + id, present.contains(id),
                      [&collection, &id, &source, &destination]() -> QCoro::Task<bool> {
                        // The collection is posted before its members, because the request that
                        // adds them names it in its path.
                        auto pending18 = destination.post(QStringLiteral("custom-collections"), collection,
                                                          QStringLiteral("migrate-collection-") + id);
                        co_await std::move(pending18);
                        auto pending19 = source.get(MigrationHTTPClient::pathOf(
                            QStringLiteral("custom-collections"), id, QStringLiteral("items")));
                        const QJsonObject membersReply = co_await std::move(pending19);
                        // Member ids are sent as they are: saves are posted with their own ids, so
                        // unlike media they need no map.
                        const QStringList members = memberIDs(memberList(membersReply));
                        // An empty collection is complete after the first post, so no add request
                        // is made.
                        if (!members.isEmpty()) {
                          QJsonObject addBody;
                          addBody.insert(QStringLiteral("bookmarkIds"), QJsonArray::fromStringList(members));
                          auto pending20 = destination.post(
                              MigrationHTTPClient::pathOf(QStringLiteral("custom-collections"), id,
                                                          QStringLiteral("items:add")),
                              addBody, QStringLiteral("migrate-collection-items-") + id);
                          co_await std::move(pending20);
                        }
                        co_return true;
                      });
  }
  // The list came whole and the loop reached its end; failures of single collections are recorded
  // by copyItem and do not change this result.
  co_return true;
}

// ---- one item ----

QCoro::Task<void> LibraryMigrator::copyItem(MigrationFamily family, QString itemID, QString doneKey,
                                            bool present, std::function<QCoro::Task<bool>()> copy) {
  // Runs one copy and turns its outcome into progress, a recorded error or a cancel. An item
  // already present is counted as skipped, with no request, no done key and no save of the
  // checkpoint.
  if (present) {
    markSkipped(family);
    co_return;
  }
  try {
    // The function object is a by-value parameter, so its captures live as long as this coroutine.
    // What they refer to belongs to the caller, which must therefore await copyItem before leaving
    // the item.
    const bool sent = co_await copy();
    // Reached only when the copy has finished, so a failed item gets no done key.
    checkpoint_.done.insert(doneKey);
    if (sent)
      markDone(family);
    else
      markSkipped(family);
  } catch (const MigrationCancelled&) {
    // Passed on so that the pass stops here; a cancelled item is neither counted nor recorded as
    // an error.
    throw;
  } catch (const std::exception& error) {
    // A failure concerns this item alone: it is recorded, counted towards progress, and the
    // caller's loop goes on.
    recordError(family, itemID, error);
    markDone(family);
  }
  // Saved after each attempted item, failed ones included, so an interruption loses the state of
  // at most the item under way.
  saveCheckpoint();
}

}  // namespace mivo
