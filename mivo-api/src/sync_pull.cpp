/*
 * Turns one page of a change feed, already parsed as JSON, into writes on a SyncCache.
 * apply_changes reads the arrays under "data", skips elements without the ids they need, and sends
 * the others to the sink as upserts or removals. Bookmarks go first, then records, collections and
 * collection items, and the first sink error ends the run. The small readers above it treat a
 * missing or wrongly typed member as absent.
 */
#include "mivo_api/sync_pull.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "mivo_api/json.hpp"
#include "mivo_api/self_host.hpp"
#include "mivo_base/civil.hpp"

namespace mivo_api::sync_pull {
namespace {

using nlohmann::json;

// A null result covers both a missing key and a value that is not an object, so callers need no
// type check first. The pointer refers into the given JSON.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A text member that is non-blank after trimming, trimmed.
std::optional<std::string> text_member(const json& object, std::string_view key) {
  const json* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  std::string_view trimmed = self_host::trim_unicode(v->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A deletedAt of null marks a live element, the same as no deletedAt; other values, whatever their
// type, mark a removal.
bool is_removal(const json& element) {
  const json* v = member(element, "deletedAt");
  return v != nullptr && !v->is_null();
}

// Returns a reference, so the fallback has to be static; a local empty array would dangle.
const json& array_member(const json& data, std::string_view key) {
  static const json kEmpty = json::array();
  const json* v = member(data, key);
  return (v != nullptr && v->is_array()) ? *v : kEmpty;
}

// Tags come as one string, kept as it is, or as an array whose strings are joined with spaces:
// ["a", 3, "b"] gives "a b". An empty result becomes nullopt, like a missing member.
std::optional<std::string> tags_of(const json& element) {
  const json* v = member(element, "tags");
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
  }
  if (!v->is_array()) return std::nullopt;
  std::string joined;
  bool first = true;
  for (const json& e : *v) {
    if (!e.is_string()) continue;
    if (!first) joined += ' ';
    joined += e.get_ref<const std::string&>();
    first = false;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// Signed decimal of the bytes [pos, pos + len): optional sign, then digits only.
std::optional<std::int64_t> fixed_int(std::string_view s, std::size_t pos, std::size_t len) {
  if (pos + len > s.size()) return std::nullopt;
  std::string_view f = s.substr(pos, len);
  bool negative = false;
  if (!f.empty() && (f.front() == '+' || f.front() == '-')) {
    negative = f.front() == '-';
    f.remove_prefix(1);
  }
  if (f.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// The first 19 characters sit at fixed positions, and the length check runs first so the index
// reads stay in bounds. A fraction and a zone may follow; without a zone the time counts as UTC.
// For example 1970-01-01T01:00:00.5+01:00 gives 3600 + 0.5 - 3600 = 0.5.
std::optional<double> parse_timestamp(std::string_view s) {
  if (s.size() < 19 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (s[13] != ':' || s[16] != ':') return std::nullopt;
  auto year = fixed_int(s, 0, 4), month = fixed_int(s, 5, 2), day = fixed_int(s, 8, 2);
  auto hour = fixed_int(s, 11, 2), minute = fixed_int(s, 14, 2), second = fixed_int(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;

  std::size_t p = 19;
  double fraction = 0;
  if (p < s.size() && s[p] == '.') {
    // A point at the very end is accepted as a zero fraction, while a point followed by something
    // other than a digit rejects the whole text.
    if (p + 1 < s.size()) {
      std::size_t end = p + 1;
      while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
      if (end == p + 1) return std::nullopt;
      // Locale-independent: a decimal comma locale must not change what is read.
      const std::string digits = "0." + std::string(s.substr(p + 1, end - p - 1));
      std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
      p = end;
    } else {
      p = s.size();
    }
  }

  double offset = 0;
  if (p < s.size() && s[p] != 'Z' && s[p] != 'z') {
    if (s[p] != '+' && s[p] != '-') return std::nullopt;
    auto hours = fixed_int(s, p + 1, 2);
    if (!hours) return std::nullopt;
    // Minutes may follow with or without a colon, or be absent, which counts as 0. For -0330 the
    // offset is 3 * 3600 + 30 * 60 = 12600, negated below; subtracting it at the end then adds
    // 12600 seconds.
    std::optional<std::int64_t> minutes =
        (p + 3 < s.size() && s[p + 3] == ':') ? fixed_int(s, p + 4, 2) : fixed_int(s, p + 3, 2);
    offset = static_cast<double>(*hours * 3600 + minutes.value_or(0) * 60);
    if (s[p] == '-') offset = -offset;
  }
  const std::int64_t whole =
      mivo_base::civil::days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  return static_cast<double>(whole) + fraction - offset;
}

template <class F>
Expected<void, SyncError> sink_call(F&& call) {
  auto result = call();
  if (!result) return unexpected(SyncError::store(std::move(result.error())));
  return {};
}

}  // namespace

double created_at_epoch_secs(const json* value) {
  if (value == nullptr) return 0;
  if (value->is_number()) {
    double v = value->get<double>();
    // Large numbers are taken as milliseconds: 1700000000000 is above 1e11 and becomes 1700000000,
    // whereas 1700000000 stays as it is. fabs applies the same limit to negative times.
    return std::fabs(v) > 1e11 ? v / 1000.0 : v;
  }
  if (value->is_string()) return parse_timestamp(value->get_ref<const std::string&>()).value_or(0.0);
  return 0;
}

// An error leaves the earlier writes in the sink and their counts in the report, as nothing is
// rolled back here.
Expected<ApplyOutcome, SyncError> apply_changes(const json& page, std::string_view owner, SyncCache& sink,
                                                SyncPullReport& report) {
  ApplyOutcome outcome;
  const json* data = member(page, "data");
  if (data == nullptr || !data->is_object()) return outcome;

  const json& bookmarks = array_member(*data, "bookmarks");
  const json& records = array_member(*data, "records");
  const json& collections = array_member(*data, "customCollections");
  const json& items = array_member(*data, "customCollectionItems");
  // Counts elements as received, including ones skipped later and three arrays that are not
  // applied here. The change flags likewise depend on non-empty arrays, not on successful writes.
  outcome.entries = bookmarks.size() + records.size() + collections.size() + items.size() +
                    array_member(*data, "items").size() + array_member(*data, "days").size() +
                    array_member(*data, "mediaObjects").size();
  outcome.bookmarks_changed = !bookmarks.empty();
  outcome.collections_changed = !collections.empty() || !items.empty();

  for (const json& element : bookmarks) {
    auto id = text_member(element, "id");
    if (!id) continue;
    if (is_removal(element)) {
      if (auto r = sink_call([&] { return sink.remove_bookmark(owner, *id); }); !r)
        return unexpected(r.error());
      ++report.removed;
      continue;
    }
    ChangedBookmark row;
    row.id = std::move(*id);
    row.created_at_epoch_secs = created_at_epoch_secs(member(element, "createdAt"));
    row.title = text_member(element, "displayTitle");
    // A blank displayTitle counts as missing, so title takes over.
    if (!row.title) row.title = text_member(element, "title");
    row.summary = text_member(element, "summary");
    row.tags = tags_of(element);
    row.caption = text_member(element, "caption");
    row.note = text_member(element, "userNote");
    row.category = text_member(element, "category");
    // The whole element is stored too, so members without a field in the row are kept.
    row.payload = mivo_api::json::canonical(element);
    if (auto r = sink_call([&] { return sink.apply_bookmark(owner, row); }); !r) return unexpected(r.error());
    ++report.applied;
    ++report.bookmarks_applied;
  }

  // Writes one record-shaped change; `counter` is the per-kind count of upserts.
  auto apply_record = [&](const json& element, std::string_view collection, const std::string& id,
                          std::uint32_t& counter) -> Expected<void, SyncError> {
    // Counters move only after the sink has succeeded.
    if (is_removal(element)) {
      auto r = sink_call([&] { return sink.remove_record(owner, collection, id); });
      if (r) ++report.removed;
      return r;
    }
    auto r = sink_call(
        [&] { return sink.apply_record(owner, collection, id, mivo_api::json::canonical(element)); });
    if (r) {
      ++report.applied;
      ++counter;
    }
    return r;
  };

  for (const json& element : records) {
    auto collection = text_member(element, "collection");
    if (!collection) continue;
    // The response cache's own collections are not the feed's to write.
    if (collection->rfind(kResponseCachePrefix, 0) == 0) continue;
    auto id = text_member(element, "documentId");
    if (!id) id = text_member(element, "id");
    if (!id) continue;
    if (auto r = apply_record(element, *collection, *id, report.records_applied); !r)
      return unexpected(r.error());
  }
  for (const json& element : collections) {
    auto id = text_member(element, "id");
    if (!id) continue;
    if (auto r = apply_record(element, kCustomCollections, *id, report.collections_applied); !r) {
      return unexpected(r.error());
    }
  }
  for (const json& element : items) {
    auto collection_id = text_member(element, "collectionId");
    auto bookmark_id = text_member(element, "bookmarkId");
    if (!collection_id || !bookmark_id) continue;
    // The pair forms the key, so collection c1 and bookmark b7 give "c1:b7" for both upsert and
    // removal.
    const std::string id = *collection_id + ":" + *bookmark_id;
    if (auto r = apply_record(element, kCustomCollectionItems, id, report.memberships_applied); !r) {
      return unexpected(r.error());
    }
  }
  return outcome;
}

}  // namespace mivo_api::sync_pull
