#include "mivo_notes/links.hpp"

#include "unicode_text.hpp"

namespace mivo_notes {
namespace {

constexpr std::string_view kBookmarkPrefix = "bookmark:";
constexpr std::string_view kNotePrefix = "note:";

const TitleRow* find_exact(std::span<const TitleRow> rows, std::string_view title) {
  for (const TitleRow& row : rows) {
    if (row.title == title) return &row;
  }
  return nullptr;
}

const TitleRow* find_folded(std::span<const TitleRow> rows, std::string_view lowered) {
  for (const TitleRow& row : rows) {
    if (text::to_lower(row.title) == lowered) return &row;
  }
  return nullptr;
}

}  // namespace

std::vector<ParsedSpan> parse_spans(std::string_view body) {
  std::vector<ParsedSpan> spans;
  size_t i = 0;
  while (i + 2 < body.size()) {
    if (body[i] != '[' || body[i + 1] != '[') {
      ++i;
      continue;
    }
    const size_t close = body.find_first_of("]\n", i + 2);
    if (close == std::string_view::npos || body[close] == '\n' || close == i + 2 ||
        close + 1 >= body.size() || body[close + 1] != ']') {
      ++i;
      continue;
    }
    ParsedSpan span;
    span.raw = std::string(body.substr(i + 2, close - i - 2));
    const size_t bar = span.raw.find('|');
    if (bar == std::string::npos) {
      span.target = std::string(text::trim(span.raw));
    } else {
      const std::string_view raw = span.raw;
      span.target = std::string(text::trim(raw.substr(0, bar)));
      span.alias = std::string(text::trim(raw.substr(bar + 1)));
    }
    span.offset = i;
    span.length = close + 2 - i;
    spans.push_back(std::move(span));
    i = close + 2;
  }
  return spans;
}

LinkRef resolve(const ParsedSpan& span, std::span<const TitleRow> notes,
                std::span<const TitleRow> bookmarks) {
  const std::string& t = span.target;
  const std::string display = span.alias.value_or(t);
  auto make = [&](LinkKind kind, std::string target_id, std::string title) {
    return LinkRef{kind, std::move(target_id), span.raw, std::move(title)};
  };

  if (t.starts_with(kBookmarkPrefix))
    return make(LinkKind::Bookmark, t.substr(kBookmarkPrefix.size()), display);
  if (t.starts_with(kNotePrefix)) return make(LinkKind::Note, t.substr(kNotePrefix.size()), display);
  if (t.size() > 1 && t.front() == '@') {
    const std::string name = t.substr(1);
    return make(LinkKind::Entity, "entity:any:" + name, name);
  }
  if (t.size() > 1 && t.front() == '#') {
    const std::string tag = text::to_lower(std::string_view(t).substr(1));
    return make(LinkKind::Tag, tag, "#" + tag);
  }
  if (const TitleRow* row = find_exact(notes, t)) return make(LinkKind::Note, row->id, display);
  if (const TitleRow* row = find_exact(bookmarks, t)) return make(LinkKind::Bookmark, row->id, display);
  const std::string lowered = text::to_lower(t);
  if (const TitleRow* row = find_folded(notes, lowered)) return make(LinkKind::Note, row->id, display);
  if (const TitleRow* row = find_folded(bookmarks, lowered))
    return make(LinkKind::Bookmark, row->id, display);
  return make(LinkKind::Note, "title:" + t, display);
}

std::vector<LinkRef> extract(std::string_view body, std::span<const TitleRow> notes,
                             std::span<const TitleRow> bookmarks) {
  std::vector<LinkRef> refs;
  for (const ParsedSpan& span : parse_spans(body)) refs.push_back(resolve(span, notes, bookmarks));
  return refs;
}

std::optional<int64_t> score(std::string_view candidate, std::string_view query) {
  if (query.empty()) return 1;
  const std::string lowered_candidate = text::to_lower(candidate);
  const std::string lowered_query = text::to_lower(query);
  const auto n = static_cast<int64_t>(text::scalar_count(candidate));
  if (lowered_candidate.starts_with(lowered_query)) return 1000 - n;
  if (lowered_candidate.find(lowered_query) != std::string::npos) return 500 - n;
  return std::nullopt;
}

}  // namespace mivo_notes
