/*
 * Gathers evidence about a link with yt-dlp and, in a separate request, turns evidence plus
 * analysis into a bookmark. extract checks the link, takes a run slot and starts a detached
 * thread; there host_is_public and an EgressProxy limit what the run may reach, unless the config
 * allows private hosts. A refused or failed run falls back to minimal_evidence, so the client gets
 * the same keys either way. create_bookmark runs no yt-dlp: smart_bookmark builds the document
 * from the request body and the store writes it under the request's idempotency key.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>
#include <thread>

#include "mivo_base/address_rule.hpp"
#include "mivo_base/egress_proxy.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_server/embeddings.hpp"
#include "mivo_server/ip.hpp"
#include "mivo_server/process.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"
#include "routes/library_routes.hpp"
#include "routes/record_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::smart_import {
namespace {

using envelope::ServerApiError;
using nlohmann::json;

// A run holds a thread and a slot until it ends, so its time (45 seconds) and its output (16 MiB,
// 16777216 bytes) are both bounded.
constexpr std::chrono::milliseconds kRunLimit{45000};
constexpr std::size_t kMaxYtdlpOutput = std::size_t{16} * 1024 * 1024;
constexpr std::size_t kMaxCaptionChars = 20000;

// Browsers yt-dlp can take cookies from; a configured value naming another is not passed on.
constexpr std::array<std::string_view, 9> kCookieBrowsers = {"brave", "chrome", "chromium", "edge", "firefox",
                                                             "opera", "safari", "vivaldi",  "whale"};

// The pointer leads into v and is good only while v lives unchanged. Null means that the member is
// missing or v is no object; a member holding JSON null gives a real pointer, so callers test its
// type.
const json* member(const json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

json text_or_null(const std::string* s) { return s ? json(*s) : json(nullptr); }

bool blank(std::string_view s) { return text::trim(s).empty(); }

// The authority of a link: what follows "://" up to the first "/", "?" or "#".
std::string_view authority_of(std::string_view url) {
  const auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The host of an authority for the address check: user information and port dropped, IPv6 brackets kept off.
std::string check_host(std::string_view authority) {
  // The last "@" ends the user information: "a@b@host:80" leaves "host:80".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Brackets are handled before the port, because the first ":" of an IPv6 address would otherwise
  // end the host. "[::1]:80" gives "::1"; without a closing bracket the whole rest is taken.
  if (text::starts_with(authority, "[")) {
    const auto close = authority.find(']');
    return std::string(
        authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return text::ascii_lower(authority.substr(0, authority.find(':')));
}

std::optional<std::string> cookie_browser(const std::optional<std::string>& configured) {
  if (!configured || configured->empty()) return std::nullopt;
  // Only the part before the first "+" or ":" is compared, but the whole configured value is
  // returned: "Firefox:work" is looked up as "firefox" and passed on unchanged. With an unlisted
  // name yt-dlp runs without cookies.
  const std::string name = text::ascii_lower(configured->substr(0, configured->find_first_of("+:")));
  for (const auto b : kCookieBrowsers)
    if (b == name) return configured;
  return std::nullopt;
}

// Anything but an array gives an empty list. Order and duplicates stay; with lower set, [" A ", 3,
// ""] gives ["a"].
json cleaned_list(const json* value, bool lower) {
  json out = json::array();
  if (!value || !value->is_array()) return out;
  for (const auto& element : *value) {
    if (!element.is_string()) continue;
    std::string s(text::trim(element.get_ref<const std::string&>()));
    if (s.empty()) continue;
    out.push_back(lower ? text::unicode_lower(s) : s);
  }
  return out;
}

}  // namespace

// Does not wait for a slot: with none free it returns false and the caller answers without a run.
// Each true must be matched by exactly one give_back; a missing one loses a slot for good, an
// extra one raises the limit.
bool RunSlots::try_take() {
  mivo_base::MutexLock lock(mutex_);
  if (free_ == 0) return false;
  --free_;
  return true;
}

void RunSlots::give_back() {
  mivo_base::MutexLock lock(mutex_);
  ++free_;
}

std::optional<std::string> host_of(std::string_view url) {
  std::string_view part = authority_of(url);
  if (const auto at = part.rfind('@'); at != std::string_view::npos) part.remove_prefix(at + 1);
  part = part.substr(0, part.find(':'));
  std::string host = text::unicode_lower(text::trim(part));
  if (host.empty()) return std::nullopt;
  while (text::starts_with(host, "www.")) host.erase(0, 4);
  return host;
}

std::optional<std::string> platform_for_host(const std::optional<std::string>& host) {
  if (!host) return std::nullopt;
  const auto has = [&](std::string_view s) { return host->find(s) != std::string::npos; };
  if (has("instagram")) return "instagram";
  if (has("tiktok")) return "tiktok";
  // Compared whole, since a search for "x.com" would also hit other hosts whose name ends in "x"
  // before ".com". The other names are searched for anywhere in the host, so subdomains match, and
  // "youtu" covers the short links too.
  if (*host == "x.com" || has("twitter")) return "x";
  if (has("youtu")) return "youtube";
  if (has("reddit")) return "reddit";
  if (has("threads.net") || has("threads.com")) return "threads";
  if (has("pinterest")) return "pinterest";
  if (has("facebook")) return "facebook";
  return "web";
}

bool is_web_link(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string name = text::ascii_lower(url.substr(0, scheme));
  return (name == "http" || name == "https") && !authority_of(url).empty();
}

bool host_is_public(std::string_view url) {
  const std::string_view authority = authority_of(url);
  // Characters that parsers read differently could smuggle another host past this check.
  for (const char c : authority)
    if (c == '\\' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  const std::string host = check_host(authority);
  // An address written out is settled here without a lookup. A name goes on to be resolved, and
  // one address that is not public refuses it, even if the others are public.
  switch (mivo_base::address::judge_host(host)) {
    case mivo_base::address::HostVerdict::refused:
      return false;
    case mivo_base::address::HostVerdict::public_address:
      return true;
    case mivo_base::address::HostVerdict::name:
      break;
  }
  // A name that does not resolve here cannot be fetched either; yt-dlp reports that itself.
  for (const auto& address : mivo_base::egress::resolve_system(host))
    if (!mivo_base::address::is_public(address)) return false;
  return true;
}

// Sets every evidence key, with null for what the link alone cannot tell. evidence_from_ytdlp
// starts from this object and overwrites what it finds, so both answers have one shape.
json minimal_evidence(const std::string& url) {
  const auto platform = platform_for_host(host_of(url));
  return json{{"normalizedUrl", url},       {"platform", platform ? json(*platform) : json(nullptr)},
              {"caption", nullptr},         {"transcript", nullptr},
              {"creator", nullptr},         {"postedAt", nullptr},
              {"durationSeconds", nullptr}, {"music", nullptr},
              {"metrics", json::object()},  {"evidenceText", nullptr},
              {"thumbnailUrl", nullptr},    {"extractionSource", "url"}};
}

json evidence_from_ytdlp(const json& info, const std::string& url) {
  json evidence = minimal_evidence(url);
  evidence["extractionSource"] = "yt-dlp";
  if (const auto* page = util::str_member(info, "webpage_url")) evidence["normalizedUrl"] = *page;
  // The extractor's name replaces the guess made from the host, so the platform may be a name that
  // platform_for_host does not know.
  if (const auto* key = util::str_member(info, "extractor_key"))
    evidence["platform"] = text::unicode_lower(*key);
  const auto* title = util::str_member(info, "title");
  if (const auto* d = util::str_member(info, "description"))
    evidence["caption"] = text::first_chars(*d, kMaxCaptionChars);
  else if (title)
    evidence["caption"] = text::first_chars(*title, kMaxCaptionChars);
  const auto* name = util::str_member(info, "uploader");
  if (!name) name = util::str_member(info, "channel");
  const auto* handle = util::str_member(info, "uploader_id");
  // One of the two is enough: the object then has both keys, the absent one null. With neither,
  // creator stays null.
  if (name || handle)
    evidence["creator"] = json{{"displayName", text_or_null(name)}, {"username", text_or_null(handle)}};
  // "20240131" becomes "2024-01-31T00:00:00Z". The size counts bytes, so text outside ASCII is
  // turned away; the cuts could otherwise split a character and leave invalid UTF-8 in the JSON.
  if (const auto* date = util::str_member(info, "upload_date");
      date && date->size() == 8 &&
      std::none_of(date->begin(), date->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    evidence["postedAt"] =
        date->substr(0, 4) + "-" + date->substr(4, 2) + "-" + date->substr(6, 2) + "T00:00:00Z";
  if (const auto* d = member(info, "duration"); d && d->is_number())
    evidence["durationSeconds"] = d->get<double>();
  const auto* track = util::str_member(info, "track");
  const auto* artist = util::str_member(info, "artist");
  if (track || artist)
    evidence["music"] = json{{"title", text_or_null(track)}, {"artist", text_or_null(artist)}};
  json metrics = json::object();
  // A count that yt-dlp does not give is left out of metrics, not set to null or 0.
  for (const auto& [from, to] : {std::pair{"like_count", "likes"}, std::pair{"view_count", "views"},
                                 std::pair{"comment_count", "comments"}, std::pair{"repost_count", "shares"}})
    if (const auto* v = member(info, from); v && v->is_number()) metrics[to] = v->get<double>();
  evidence["metrics"] = std::move(metrics);
  if (title) evidence["evidenceText"] = *title;
  if (const auto* thumb = util::str_member(info, "thumbnail")) evidence["thumbnailUrl"] = *thumb;
  return evidence;
}

std::optional<json> run_ytdlp(const std::string& program, const std::optional<std::string>& browser,
                              const std::string& url, std::chrono::milliseconds limit,
                              const std::optional<std::string>& proxy) {
  // "--ignore-config" keeps a yt-dlp configuration on this machine from changing the run or its
  // output, and "--dump-single-json" gives one document even for a playlist, as the single parse
  // below needs.
  std::vector<std::string> args{"--dump-single-json", "--no-download",    "--no-warnings",
                                "--ignore-config",    "--socket-timeout", "20"};
  if (proxy) {
    args.emplace_back("--proxy");
    args.push_back(*proxy);
  }
  if (const auto b = cookie_browser(browser)) {
    args.emplace_back("--cookies-from-browser");
    args.push_back(*b);
  }
  // Ends the options, so the link cannot be read as one.
  args.emplace_back("--");
  args.push_back(url);
  const auto result = process::run(program, args, {limit, kMaxYtdlpOutput});
  if (!result.succeeded()) return std::nullopt;
  json value = json::parse(result.output, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  // For a playlist the first entry fills in only the keys that the playlist lacks: with title "A"
  // outside and title "B" and duration 9 inside, the result has title "A" and duration 9. The
  // entry is copied first, so the loop does not read from the value it is adding to.
  if (const auto* entries = member(value, "entries"); entries && entries->is_array() && !entries->empty()) {
    const json first = (*entries)[0];
    if (first.is_object())
      for (const auto& [k, v] : first.items())
        if (!value.contains(k)) value[k] = v;
  }
  return value;
}

std::optional<json> smart_bookmark(const json& body) {
  // Stands in for a missing or wrongly typed source or analysis, so the lookups below need no null
  // checks. Static, because the references point to it.
  static const json kEmpty = json::object();
  const json* source_member = member(body, "source");
  const json* analysis_member = member(body, "analysis");
  const json& source = source_member && source_member->is_object() ? *source_member : kEmpty;
  const json& analysis = analysis_member && analysis_member->is_object() ? *analysis_member : kEmpty;
  const std::string* picked = nullptr;
  for (const char* name : {"normalizedUrl", "normalizedURL", "url", "permalinkUrl", "canonicalUrl"}) {
    picked = util::str_member(source, name);
    if (picked) break;
  }
  if (!picked || blank(*picked)) return std::nullopt;
  const std::string link(text::trim(*picked));

  std::string title;
  if (const auto* t = util::str_member(analysis, "title"); t && !blank(*t)) {
    title = std::string(text::trim(*t));
  } else if (const auto* caption = util::str_member(source, "caption")) {
    std::string_view rest = *caption;
    // Takes the first caption line that is not blank, at most 120 characters of it: "\r\nHi\nmore"
    // gives "Hi". If none is found, the title falls back to the host, then to "Untitled".
    while (title.empty() && !rest.empty()) {
      const auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!blank(line)) title = text::first_chars(line, 120);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
  }
  const auto host = host_of(link);
  if (title.empty()) title = host ? *host : "Untitled";

  json doc{{"url", link},           {"originalUrl", link}, {"sourcePermalinkUrl", link},
           {"displayTitle", title}, {"type", "link"},      {"mediaKind", "link"}};
  if (const auto* platform = util::str_member(source, "platform"))
    doc["sourcePlatform"] = text::unicode_lower(*platform);
  if (host) doc["sourceHost"] = *host;
  if (const auto* summary = util::str_member(analysis, "summary"); summary && !blank(*summary))
    doc["previewText"] = text::first_chars(*summary, 2000);
  if (auto takeaways = cleaned_list(member(analysis, "takeaways"), false); !takeaways.empty())
    doc["takeaways"] = std::move(takeaways);
  if (auto tags = cleaned_list(member(analysis, "topics"), true); !tags.empty())
    doc["tags"] = std::move(tags);
  if (const auto* category = util::str_member(analysis, "category"); category && !blank(*category))
    doc["category"] = *category;
  // The members are copied as the client sent them, leaving out nulls. The names in the two loops
  // do not overlap, so analysis cannot overwrite source.
  json details{{"smartImport", true}};
  for (const char* name : {"caption", "transcript", "creator", "postedAt", "durationSeconds", "music",
                           "metrics", "evidenceText", "extractionSource"})
    if (const auto* v = member(source, name); v && !v->is_null()) details[name] = *v;
  for (const char* name : {"actionItems", "notableQuotes", "resources"})
    if (const auto* v = member(analysis, name); v && !v->is_null()) details[name] = *v;
  doc["details"] = std::move(details);
  return doc;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the signature every route handler has
void extract(const ExchangePtr& ex, Respond respond) {
  auto body = body_object(ex, respond);
  if (!body) return;
  const auto* raw = util::str_member(*body, "url");
  if (!raw || blank(*raw))
    return respond(ServerApiError(ex->ids, 400, "invalid_request", "url is required").to_response());
  std::string url(text::trim(*raw));
  if (!is_web_link(url))
    return respond(
        ServerApiError(ex->ids, 400, "invalid_request", "url must be an http or https link").to_response());
  const auto& config = *ex->state->config;
  auto slots = ex->state->ytdlp_runs;
  // Without yt-dlp, or with every slot taken, the client still gets an ordinary answer built from
  // the link alone, at once and not as an error.
  if (!config.ytdlp_path || !slots) return respond(ex->ids.data(minimal_evidence(url)));
  // Each run has a thread of its own, so a slow link never holds up the blocking pool's store work.
  if (!slots->try_take()) return respond(ex->ids.data(minimal_evidence(url)));
  // The thread outlives this call, so it holds copies of all it uses. url and respond are copied,
  // not moved, because the catch below still needs them if no thread starts.
  auto work = [ex, url, slots, respond, program = *config.ytdlp_path, browser = config.ytdlp_cookies_browser,
               any_host = config.smart_import_private_hosts] {
    json evidence;
    try {
      std::optional<json> info;
      if (any_host) {
        info = run_ytdlp(program, browser, url, kRunLimit);
      } else if (host_is_public(url)) {
        // The link's own host is checked above; the proxy checks every connection yt-dlp then
        // makes, redirects and names it resolves again included.
        const mivo_base::egress::EgressProxy proxy;
        // The proxy lives in this block, so it is there for the whole run and gone after it. An
        // empty info, from a refused host or a failed run, leads to minimal_evidence.
        info = run_ytdlp(program, browser, url, kRunLimit, proxy.url());
      }
      evidence = info ? evidence_from_ytdlp(*info, url) : minimal_evidence(url);
    } catch (const std::exception&) {
      evidence = minimal_evidence(url);
    }
    // Reached after success and after a caught exception alike. The slot goes back before the
    // answer, so a client that sends its next link on receiving it is not turned away by its own
    // finished run.
    slots->give_back();
    respond(ex->ids.data(std::move(evidence)));
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    // The thread never started, so its own give_back will not run and the slot is returned here.
    slots->give_back();
    respond(ex->ids.data(minimal_evidence(url)));
  }
}

void create_bookmark(const ExchangePtr& ex, Respond respond) {
  auto body = body_object(ex, respond);
  if (!body) return;
  auto document = smart_bookmark(*body);
  if (!document)
    return respond(
        ServerApiError(ex->ids, 400, "invalid_request", "source.normalizedUrl is required").to_response());
  // Tests the trimmed link that would be stored, not the raw member of the body.
  if (!is_web_link((*document)["url"].get<std::string>()))
    return respond(
        ServerApiError(ex->ids, 400, "invalid_request", "source.normalizedUrl must be an http or https link")
            .to_response());
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, document = std::move(*document), key = idempotency_key(ex->request)] {
        return store->create_bookmark_once(document, key).document;
      },
      [ex](json stored) {
        embeddings::nudge(*ex->state);
        return ex->ids.data_status(201, std::move(stored));
      });
}

}  // namespace mivo_server::routes::smart_import

namespace mivo_server::routes {

void add_smart_import_routes(RouteTable& t) {
  using namespace smart_import;
  t.add("POST", "/smart-import/extract", extract);
  // This path does not begin with "/smart-import/", so a successful import bumps the change
  // counter, while extract, which stores nothing, does not.
  t.add("POST", "/bookmarks/smart-import", create_bookmark);
}

}  // namespace mivo_server::routes
