/*
 * Turns a bookmark document into its table row and index rows, then upserts the row and queues the
 * index work. Preparation reads no database: the caller passes in the stored row's times, and
 * those same times later show whether the result still fits the row. Both write paths end in the
 * same upsert, which makes no staleness check of its own and relies on the preparation having made
 * it.
 */
#include "bookmark_write.hpp"

#include <initializer_list>
#include <utility>

#include "document_times.hpp"
#include "mivo_server_store/shaping.hpp"
#include "schema.hpp"

namespace mivo_server_store::store {
namespace {

// The first member of `keys` that is a non-empty string.
std::optional<std::string> first_text(const Json& doc, std::initializer_list<const char*> keys) {
  // Order is priority, and empty or non-string members are passed over: {"url": "", "link": "x"}
  // gives "x" when asked for url, then link.
  for (const char* key : keys) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::int64_t bookmark_rowid(Connection& c, const std::string& id) {
  auto s = c.prepare("SELECT rowid FROM bookmarks WHERE id = ?1");
  s.bind(1, id);
  if (!s.step()) throw ServerStoreError::sql("bookmark row vanished");
  return s.as_integer(0);
}

std::optional<StoredTimes> stored_times(Connection& c, const std::string& id) {
  auto s = c.prepare("SELECT created_at, updated_at FROM bookmarks WHERE id = ?1");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return StoredTimes{s.as_real(0), s.as_real(1)};
}

PreparedBookmark prepare_bookmark(const std::string& id, const Json& document,
                                  const std::optional<StoredTimes>& seen, double now) {
  PreparedBookmark out;
  out.id = id;
  out.seen = seen;
  const auto [created, updated] = write_times(document, seen, "bookmark", id, now);
  out.created_at = created;
  out.updated_at = updated;
  // Everything below reads this stamped copy, so the columns, index rows and stored text agree on
  // times and id.
  out.document = stamped_copy(document, created, updated);
  out.document["id"] = id;
  out.url =
      first_text(out.document, {"url", "sourcePermalinkUrl", "sourceOriginalSharedUrl", "sourceUrl", "link"});
  out.title = first_text(out.document, {"title", "displayTitle", "name"});
  auto rows = std::make_shared<BookmarkIndexRows>();
  rows->text = index::extract(out.document);
  rows->passages = index::chunk(rows->text.passage_source());
  // Must follow chunking, which supplies the count, and precede dump, or the stored text would
  // lack the evidence.
  stamp_evidence(out.document, rows->passages.size());
  out.stored_text = dump(out.document);
  out.read_form = shaping::has_read_defaults(out.document);
  rows->substring_text = substring_text(out.title, out.url, out.stored_text);
  rows->substring_terms = index::substring_terms(rows->substring_text);
  out.index_rows = std::move(rows);
  return out;
}

namespace {
void write_rows(Connection& c, const PreparedBookmark& p) {
  // A conflict updates in place, so the rowid that the index rows hang on survives, and clearing
  // deleted_at revives a deleted bookmark.
  c.prepare(
       "INSERT INTO bookmarks (id, document, created_at, updated_at, deleted_at, url, title, read_form) "
       "VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?7) ON CONFLICT(id) DO UPDATE SET document = "
       "excluded.document, created_at = excluded.created_at, updated_at = excluded.updated_at, deleted_at = "
       "NULL, url = excluded.url, title = excluded.title, read_form = excluded.read_form")
      .bind(1, p.id)
      .bind(2, p.stored_text)
      .bind(3, p.created_at)
      .bind(4, p.updated_at)
      .bind(5, p.url)
      .bind(6, p.title)
      .bind(7, p.read_form)
      .run();
  // Looked up by id because SQLite's last insert rowid does not change when the upsert takes its
  // update branch.
  const std::int64_t rowid = bookmark_rowid(c, p.id);
  // Captures copies and a shared pointer, never `p`, because the work may run after the prepared
  // bookmark is gone.
  c.index_later(rowid, [rowid, id = p.id, rows = p.index_rows](Connection& later) {
    index_bookmark_rows(later, rowid, id, rows->text, rows->passages);
    write_substrings(later, rowid, rows->substring_text, rows->substring_terms);
  });
}
}  // namespace

void write_prepared_bookmark(Connection& c, const Json& document, PreparedBookmark& prepared) {
  // A row that appeared or vanished since preparation also counts as a change; two absent values
  // compare equal, so a new bookmark is not prepared twice.
  if (const auto stored = stored_times(c, prepared.id); stored != prepared.seen)
    prepared = prepare_bookmark(prepared.id, document, stored, c.clock().now_epoch());
  write_rows(c, prepared);
}

DocumentRow write_bookmark(Connection& c, const std::string& id, const Json& document) {
  // The times are read in the same transaction as the write, so no second comparison is needed.
  PreparedBookmark prepared = prepare_bookmark(id, document, stored_times(c, id), c.clock().now_epoch());
  write_rows(c, prepared);
  return {id, std::move(prepared.document), prepared.created_at, prepared.updated_at, std::nullopt};
}

}  // namespace mivo_server_store::store
