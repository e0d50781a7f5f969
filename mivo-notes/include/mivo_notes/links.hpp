// Wiki links in note bodies: finding "[[...]]" spans, resolving each to a note, bookmark, entity
// or tag against the caller's title rows, and ranking titles against a typed link query.
// Every function is pure and never fails; any thread may call any of them at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_notes {

enum class LinkKind { Note, Bookmark, Entity, Tag };

// A note or bookmark id with its display title; the first matching row in list order wins.
struct TitleRow {
  std::string id;
  std::string title;
  bool operator==(const TitleRow&) const = default;
};

struct LinkRef {
  LinkKind kind = LinkKind::Note;
  std::string target_id;
  std::string raw_text;  // the span's inner text exactly as written
  std::string display_title;
  bool operator==(const LinkRef&) const = default;
};

// One "[[raw]]" occurrence. `target` is the trimmed text before the first "|"; `alias` the
// trimmed text after it, absent without a "|". `offset` and `length` are the whole occurrence's
// place in the body, brackets included, in bytes.
struct ParsedSpan {
  std::string raw;
  std::string target;
  std::optional<std::string> alias;
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const ParsedSpan&) const = default;
};

// Spans in text order. A span holds no "]" and no line feed and never nests.
std::vector<ParsedSpan> parse_spans(std::string_view body);

// Resolves one span; prefix forms ("bookmark:", "note:", "@", "#") first, then exact titles
// (notes before bookmarks), then case-insensitive titles, else a "title:" reference.
LinkRef resolve(const ParsedSpan& span, std::span<const TitleRow> notes, std::span<const TitleRow> bookmarks);

// One reference per span occurrence, in text order.
std::vector<LinkRef> extract(std::string_view body, std::span<const TitleRow> notes,
                             std::span<const TitleRow> bookmarks);

// 1 for an empty query; 1000 - n when the lower-cased candidate starts with the lower-cased
// query, 500 - n when it contains it elsewhere (n: the candidate's characters); else nothing.
std::optional<int64_t> score(std::string_view candidate, std::string_view query);

}  // namespace mivo_notes
