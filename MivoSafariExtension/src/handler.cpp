/*
 * Turns a message from the browser extension into a JSON reply and a save request into a queue
 * entry. The address is checked first, then the entry goes to the append function the caller
 * supplies, whose outcome picks the reply. The app-group functions here open the store anew for
 * each call and turn its exceptions into outcomes. When an entry is appended without syncing, the
 * caller must sync the store before it sends the "saved" reply.
 */
#include "mivo_safari_extension/handler.hpp"

#include <cctype>

#include "mivo_safari_extension/app_group_store.hpp"

namespace mivo_safari_extension {

namespace {

// The result points into `message` and is valid only as long as that lives unchanged.
const nlohmann::json* field(const std::optional<nlohmann::json>& message, std::string_view key) {
  if (!message || !message->is_object()) return nullptr;
  const auto found = message->find(key);
  return found == message->end() ? nullptr : &*found;
}

// A missing field and one that is not text both read as empty, so a numeric "url" is answered like
// an absent one.
std::string text_field(const std::optional<nlohmann::json>& message, std::string_view key) {
  const nlohmann::json* value = field(message, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

nlohmann::json status(std::string_view text) { return {{"status", text}}; }

nlohmann::json error(std::string_view text) { return {{"status", "error"}, {"message", text}}; }

// `lower` must already be in lower case, as only `text` is folded. The folding covers A to Z alone
// and does not depend on the locale.
bool starts_with_letters(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool savable_web_address(std::string_view url) {
  if (url.empty() || url.size() > kMaxURLLength) return false;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    // Refuses spaces, control characters and marks that a URL must carry percent-encoded. Bytes
    // from 0x80 up pass, so unencoded UTF-8 is accepted.
    if (byte <= 0x20 || byte == 0x7f ||
        std::string_view(R"("<>\^`{|})").find(url[i]) != std::string_view::npos)
      return false;
    // A percent sign needs two hex digits after it. The length test comes first so that they are
    // never read past the end: for "%4" at the end, i + 2 equals the size and the address is
    // refused.
    if (url[i] == '%' && (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
                          !std::isxdigit(static_cast<unsigned char>(url[i + 2]))))
      return false;
  }
  std::string_view rest;
  if (starts_with_letters(url, "https://")) {
    rest = url.substr(8);
  } else if (starts_with_letters(url, "http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  std::string_view host = authority;
  // An IPv6 address holds colons itself, so it is cut at its bracket and not at the first colon:
  // "[::1]:80" gives "::1".
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return !host.empty();
}

nlohmann::json handle_message(const std::optional<nlohmann::json>& message, const AppendToQueue& append) {
  const std::string action = text_field(message, "action");
  if (action == "saveURL") {
    SaveEntry entry{{"url", text_field(message, "url")}, {"title", text_field(message, "title")}};
    const std::string& url = entry["url"];
    // `savable_web_address` would refuse these two cases as well; testing them first gives each
    // its own message.
    if (url.empty()) return error(kNoURLMessage);
    if (url.size() > kMaxURLLength) return error(kURLTooLongMessage);
    if (!savable_web_address(url)) return error(kNotWebAddressMessage);
    switch (append(entry)) {
      case AppendOutcome::appended:
        return status("saved");
      case AppendOutcome::full:
        return error(kQueueFullMessage);
      case AppendOutcome::unavailable:
        break;
    }
    return error(kQueueUnavailableMessage);
  }
  if (action == "getStatus") return status("active");
  return status("unknown");
}

// Returns fixed texts only, never one taken from the message, so a log line cannot carry page data
// or line breaks sent by the extension.
std::string_view loggable_action(const std::optional<nlohmann::json>& message) {
  if (!message || !message->is_object()) return "no message";
  const nlohmann::json* action = field(message, "action");
  if (!action) return "no action";
  if (*action == "saveURL") return "saveURL";
  if (*action == "getStatus") return "getStatus";
  return "unknown action";
}

AppendOutcome append_to_app_group(const std::filesystem::path& folder, const SaveEntry& entry, bool sync) {
  const std::unique_ptr<AppGroupStore> store = AppGroupStore::open(folder);
  if (!store) return AppendOutcome::unavailable;
  SaveEntry keyed = entry;
  // A usable key is kept, so an entry passed in again stays the same save; a missing or malformed
  // one is replaced in the copy.
  if (request_key(keyed).empty()) keyed[std::string(kRequestKeyField)] = new_request_key();
  try {
    if (store->append(kSafariSavesKey, keyed) == AppGroupStore::Appended::full) return AppendOutcome::full;
    if (sync) store->sync_appended();
    return AppendOutcome::appended;
  } catch (const StoreError&) {
    return AppendOutcome::unavailable;
  }
}

bool sync_app_group(const std::filesystem::path& folder) {
  const std::unique_ptr<AppGroupStore> store = AppGroupStore::open(folder);
  if (!store) return false;
  try {
    store->sync_appended();
    return true;
  } catch (const StoreError&) {
    return false;
  }
}

}  // namespace mivo_safari_extension
