// The stand-alone exported functions: note queries, note links, shared-link platforms,
// certificate pins and companion pairing. Each is pure; any thread.
#include "companion.hpp"
#include "generated/types.hpp"
#include "mivo_api/self_host.hpp"
#include "mivo_crypto/pairing.hpp"
#include "mivo_ingest/platform.hpp"
#include "mivo_notes/links.hpp"
#include "mivo_search/parser.hpp"
#include "mivo_search/runner.hpp"

namespace mivo_ffi::functions {
namespace {

mivo_search::parser::Query parse_query(const std::string& query) {
  try {
    return mivo_search::parser::parse(query);
  } catch (const mivo_search::parser::ParseError& e) {
    throw MivoError::Query(e.what());
  }
}

FfiRowKind to_ffi(mivo_search::runner::RowKind kind) {
  return kind == mivo_search::runner::RowKind::Note ? FfiRowKind::note : FfiRowKind::bookmark;
}

std::vector<mivo_notes::TitleRow> title_rows(std::vector<FfiTitleRow> rows) {
  std::vector<mivo_notes::TitleRow> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back({std::move(r.id), std::move(r.title)});
  return out;
}

FfiLinkKind to_ffi(mivo_notes::LinkKind kind) {
  switch (kind) {
    case mivo_notes::LinkKind::Note:
      return FfiLinkKind::note;
    case mivo_notes::LinkKind::Bookmark:
      return FfiLinkKind::bookmark;
    case mivo_notes::LinkKind::Entity:
      return FfiLinkKind::entity;
    case mivo_notes::LinkKind::Tag:
      return FfiLinkKind::tag;
  }
  return FfiLinkKind::note;
}

template <class F>
auto companion(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const mivo_crypto::CryptoError& e) {
    throw to_ffi_error(e.error());
  }
}

}  // namespace

std::string certificate_sha256_hex(Bytes certificate_der) {
  return mivo_api::self_host::certificate_sha256_hex(
      std::string_view(reinterpret_cast<const char*>(certificate_der.data()), certificate_der.size()));
}

std::string companion_device_id(Bytes public_key_x963) {
  return mivo_crypto::device_id_for_public_key(public_key_x963);
}

FfiPairMaterial companion_pair_material(Bytes key_data) {
  auto material = companion([&] { return mivo_crypto::derive_pair_material(key_data); });
  return FfiPairMaterial{std::move(material.pairing_key), std::move(material.pair_id)};
}

std::string detect_platform(std::string url) { return std::string(mivo_ingest::detect_platform(url)); }

std::vector<FfiLinkRef> extract_wikilinks(std::string body, std::vector<FfiTitleRow> notes,
                                          std::vector<FfiTitleRow> bookmarks) {
  auto note_rows = title_rows(std::move(notes));
  auto bookmark_rows = title_rows(std::move(bookmarks));
  std::vector<FfiLinkRef> out;
  for (auto& ref : mivo_notes::extract(body, note_rows, bookmark_rows)) {
    out.push_back(FfiLinkRef{to_ffi(ref.kind), std::move(ref.target_id), std::move(ref.raw_text),
                             std::move(ref.display_title)});
  }
  return out;
}

bool is_instagram_reel(std::string url) { return mivo_ingest::is_instagram_reel(url); }

bool is_youtube_video_url(std::string url) { return mivo_ingest::is_youtube_video_url(url); }

std::optional<std::string> normalize_url(std::string input) { return mivo_ingest::normalize_url(input); }

std::vector<FfiWikilinkSpan> parse_wikilinks(std::string body) {
  std::vector<FfiWikilinkSpan> out;
  for (auto& span : mivo_notes::parse_spans(body)) {
    out.push_back(FfiWikilinkSpan{std::move(span.raw), std::move(span.target), std::move(span.alias),
                                  span.offset, span.length});
  }
  return out;
}

Bytes parse_companion_pairing_key(std::string pairing_key) {
  auto key = companion([&] { return mivo_crypto::parse_pairing_key(pairing_key); });
  return Bytes(key.begin(), key.end());
}

FfiCompanionPairingPayload parse_companion_pairing_payload(std::string qr_value, std::int64_t now_millis) {
  auto p = companion([&] { return mivo_crypto::parse_pairing_payload(qr_value, now_millis); });
  return FfiCompanionPairingPayload{std::move(p.enrollment_id),  std::move(p.secret),
                                    std::move(p.pairing_key),    std::move(p.pair_id),
                                    p.expires_at_millis,         std::move(p.mac.device_id),
                                    std::move(p.mac.public_key), std::move(p.mac.display_name)};
}

FfiQuerySource query_source(std::string query) {
  switch (parse_query(query).source) {
    case mivo_search::parser::QuerySource::Notes:
      return FfiQuerySource::notes;
    case mivo_search::parser::QuerySource::Bookmarks:
      return FfiQuerySource::bookmarks;
    case mivo_search::parser::QuerySource::All:
      return FfiQuerySource::all;
  }
  return FfiQuerySource::notes;
}

FfiQueryResult run_query(std::string query, std::vector<FfiQueryRow> rows) {
  auto parsed = parse_query(query);
  std::vector<mivo_search::runner::Row> input;
  input.reserve(rows.size());
  for (auto& r : rows) {
    mivo_search::runner::Row row;
    row.id = std::move(r.id);
    row.title = std::move(r.title);
    row.kind = r.kind == FfiRowKind::note ? mivo_search::runner::RowKind::Note
                                          : mivo_search::runner::RowKind::Bookmark;
    row.fields.insert(std::make_move_iterator(r.fields.begin()), std::make_move_iterator(r.fields.end()));
    row.tags = std::move(r.tags);
    input.push_back(std::move(row));
  }
  auto result = mivo_search::runner::run(parsed, std::move(input));
  FfiQueryResult out;
  switch (result.shape) {
    case mivo_search::runner::ResultShape::Table:
      out.shape = FfiResultShape::table;
      break;
    case mivo_search::runner::ResultShape::List:
      out.shape = FfiResultShape::list;
      break;
    case mivo_search::runner::ResultShape::Count:
      out.shape = FfiResultShape::count;
      break;
  }
  out.columns = std::move(result.columns);
  for (auto& r : result.rows) {
    out.rows.push_back(
        FfiQueryResultRow{std::move(r.id), std::move(r.title), to_ffi(r.kind), std::move(r.cells)});
  }
  out.total = static_cast<std::uint32_t>(std::min<std::uint64_t>(result.total, UINT32_MAX));
  return out;
}

bool verify_pinned_certificate(std::string pin, Bytes certificate_der) {
  return mivo_api::self_host::certificate_matches_pin(
      pin, std::string_view(reinterpret_cast<const char*>(certificate_der.data()), certificate_der.size()));
}

std::optional<std::int64_t> wikilink_score(std::string candidate, std::string query) {
  return mivo_notes::score(candidate, query);
}

}  // namespace mivo_ffi::functions
