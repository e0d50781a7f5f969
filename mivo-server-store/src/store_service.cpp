#include "mivo_server_store/store_service.hpp"

#include "mivo_server_store/time.hpp"

namespace mivo_server_store::service {

Json Device::to_json() const {
  namespace t = mivo_server_store::time;
  auto opt_text = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  auto opt_time = [](const std::optional<std::int64_t>& ms) {
    return ms ? Json(t::iso8601_from_unix_millis(*ms)) : Json(nullptr);
  };
  return Json{{"id", id},
              {"name", opt_text(name)},
              {"platform", opt_text(platform)},
              {"createdAt", t::iso8601_from_unix_millis(created_at)},
              {"lastSeenAt", opt_time(last_seen_at)},
              {"revokedAt", opt_time(revoked_at)},
              {"revoked", revoked_at.has_value()},
              {"relayTokenHash", opt_text(relay_token_hash)}};
}

SearchMode parse_search_mode(const std::optional<std::string_view>& text) {
  if (!text) return SearchMode::Hybrid;
  std::string_view t = *text;
  const auto b = t.find_first_not_of(" \t\r\n\f\v");
  t = b == std::string_view::npos ? std::string_view()
                                  : t.substr(b, t.find_last_not_of(" \t\r\n\f\v") - b + 1);
  if (t == "fts" || t == "lexical" || t == "keyword") return SearchMode::Lexical;
  if (t == "vector" || t == "semantic") return SearchMode::Semantic;
  return SearchMode::Hybrid;
}

}  // namespace mivo_server_store::service
