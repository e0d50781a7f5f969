/*
 * Reads one post in two requests over a session that lives only for the call: a GET of the home
 * page, whose cookies yield the csrf token, then a POST of the query carrying that token. The
 * order matters, because without the token the query is not sent. The pure functions do the rest:
 * shortcode vets the link before anything goes out, formBody encodes the query, and parsePost and
 * parseSlide reduce the answer to slides.
 */
#include "Ingest/InstagramWebGraph.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <cmath>
#include <memory>

#include "Data/AppLog.hpp"
#include "Data/BoundedReplyBody.hpp"
#include "Data/ReplyFinished.hpp"
#include "Platform/UserDefaults.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo::instagram {

namespace {

constexpr const char* kAppID = "936619743392459";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/142.0.0.0 "
    "Safari/537.36";

// Accepts whole numbers only: 1080 and 1080.0 pass, while 1080.5, a quoted "1080" and a missing
// key give none. The caller picks the fallback.
std::optional<qint64> intMember(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (d != std::trunc(d)) return std::nullopt;
  return v.toInteger();
}

// An address without a scheme is refused, so a slide never carries a relative one.
std::optional<QUrl> urlMember(const QJsonObject& o) {
  const QJsonValue v = o.value(QStringLiteral("url"));
  if (!v.isString()) return std::nullopt;
  QUrl url(v.toString(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

// Anything but an array gives an empty list, and elements that are not objects are dropped, so
// callers need no type checks of their own.
std::vector<QJsonObject> objectsOf(const QJsonValue& value) {
  std::vector<QJsonObject> out;
  for (const QJsonValue item : value.toArray()) {
    if (item.isObject()) out.push_back(item.toObject());
  }
  return out;
}

// What both requests have in common. The timeout limits a stall in the transfer, not its total
// length.
QNetworkRequest request(const QUrl& url) {
  QNetworkRequest r(url);
  r.setRawHeader("User-Agent", kUserAgent);
  r.setRawHeader("Accept-Language", "en-US,en;q=0.9");
  r.setTransferTimeout(20'000);
  return r;
}

// Deletes at once: the network manager is a local of fetchPost declared before its replies, so
// each reply is gone before the manager that is its parent.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const { delete reply; }
};

constexpr qint64 kLookupCap = static_cast<qint64>(mivo_base::answer_budget::kProviderLookup);

}  // namespace

// The dot in the suffix test keeps out hosts such as notinstagram.com. A path of /reel/Abc_1/
// splits into "reel" and "Abc_1" and gives Abc_1; the kind is compared without regard to case,
// while the code keeps its case.
std::optional<QString> shortcode(const QUrl& url) {
  const QString host = url.host().toLower();
  if (host != u"instagram.com" && !host.endsWith(QStringLiteral(".instagram.com"))) return std::nullopt;
  const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
  if (parts.size() < 2) return std::nullopt;
  static const QStringList kinds{QStringLiteral("p"), QStringLiteral("reel"), QStringLiteral("reels"),
                                 QStringLiteral("tv")};
  if (!kinds.contains(parts[0].toLower())) return std::nullopt;
  const QString& code = parts[1];
  // fetchPost pastes the code into JSON text as it stands, so a wider set of characters here would
  // need escaping there.
  for (QChar c : code) {
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'-' || c == u'_';
    if (!allowed) return std::nullopt;
  }
  if (code.isEmpty()) return std::nullopt;
  return code;
}

// A stored id wins once trimmed; a missing or blank one falls back to the built-in id.
QString docID(const UserDefaults& defaults) {
  const QString stored = defaults.string(QString::fromLatin1(kDocIdKey)).value_or(QString()).trimmed();
  return stored.isEmpty() ? QStringLiteral("27128499623469141") : stored;
}

// Only the values are encoded; keys go in as they are and must already be form-safe. The value "a
// b&c" becomes a%20b%26c, with the space as %20 and not as a plus sign.
QByteArray formBody(const std::vector<std::pair<QString, QString>>& pairs) {
  QByteArrayList parts;
  for (const auto& [key, value] : pairs) {
    QByteArray encoded;
    // Goes by code point, so that a surrogate pair is encoded as one character and not as two
    // broken halves.
    for (const char32_t c : value.toUcs4()) {
      const QString one = QString::fromUcs4(&c, 1);
      if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'.' || c == U'_' || c == U'~') {
        encoded += one.toUtf8();
      } else {
        encoded += one.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%');
        // toPercentEncoding keeps the unreserved ASCII set; everything else is encoded
      }
    }
    parts.append(key.toUtf8() + '=' + encoded);
  }
  return parts.join('&');
}

// Video comes first: an item with both kinds gives its first listed video, and the images serve
// only when there is no video or that one has no usable address.
std::optional<Slide> parseSlide(const QJsonObject& item) {
  const auto videos = objectsOf(item.value(QStringLiteral("video_versions")));
  if (!videos.empty()) {
    if (const auto url = urlMember(videos.front())) {
      return Slide{*url, true, intMember(videos.front(), "width").value_or(0),
                   intMember(videos.front(), "height").value_or(0)};
    }
  }
  const auto candidates =
      objectsOf(item.value(QStringLiteral("image_versions2")).toObject().value(QStringLiteral("candidates")));
  const QJsonObject* best = nullptr;
  qint64 bestWidth = -1;
  for (const QJsonObject& c : candidates) {
    // The widest candidate wins, and the first of equals stays. A missing width counts as 0, which
    // still beats the starting -1, so a lone candidate without a size is chosen. Widths of 320,
    // none, 1080 and 1080 pick the third.
    const qint64 width = intMember(c, "width").value_or(0);
    if (width > bestWidth) {
      bestWidth = width;
      best = &c;
    }
  }
  if (!best) return std::nullopt;
  const auto url = urlMember(*best);
  if (!url) return std::nullopt;
  return Slide{*url, false, intMember(*best, "width").value_or(0), intMember(*best, "height").value_or(0)};
}

std::optional<Post> parsePost(const QJsonObject& answer) {
  const QJsonValue info = answer.value(QStringLiteral("data"))
                              .toObject()
                              .value(QStringLiteral("xdt_api__v1__media__shortcode__web_info"));
  if (!info.isObject()) return std::nullopt;
  const QJsonValue itemsValue = info.toObject().value(QStringLiteral("items"));
  if (!itemsValue.isArray()) return std::nullopt;
  const auto items = objectsOf(itemsValue);
  if (items.empty()) return std::nullopt;
  const QJsonObject& item = items.front();
  Post post;
  const QJsonValue caption = item.value(QStringLiteral("caption")).toObject().value(QStringLiteral("text"));
  if (caption.isString()) post.caption = caption.toString();
  const QJsonValue username = item.value(QStringLiteral("user")).toObject().value(QStringLiteral("username"));
  if (username.isString()) post.username = username.toString();
  // A missing media_type leaves the flag false, since an empty optional never equals a number.
  post.isCarousel = intMember(item, "media_type") == 8;
  auto media = objectsOf(item.value(QStringLiteral("carousel_media")));
  // A post without carousel children is itself the one medium, so a single photo or video takes
  // the same path as a carousel.
  if (media.empty()) media.push_back(item);
  for (const QJsonObject& m : media) {
    // Children that give no slide are skipped and the others keep their order, so there may be
    // fewer slides than children.
    if (auto slide = parseSlide(m)) post.slides.push_back(*slide);
  }
  if (post.slides.empty()) return std::nullopt;
  return post;
}

// The URLs are taken by value because the coroutine outlives the caller's expression; defaults is
// a reference that is read after the first wait, so it must live until the call ends.
QCoro::Task<std::optional<Post>> fetchPost(const UserDefaults& defaults, QUrl url, QUrl base,
                                           OutsideWaits::Ref waits) {
  const auto code = shortcode(url);
  if (!code) co_return std::nullopt;
  // A private session: its own cookie store in memory, no cache.
  QNetworkAccessManager session;
  session.setCookieJar(new QNetworkCookieJar(&session));
  QUrl home = base;
  home.setPath(QStringLiteral("/"));
  {
    // Read only for the cookies its head sets; its body is held to a page's size.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(session.get(request(home)));
    const BoundedReplyBody page(*reply, kLookupCap);
    if (!co_await replyDone(*reply, waits)) {
      reply->abort();
      co_return std::nullopt;
    }
    if (page.tooLarge()) {
      qCInfo(AppLog::socialExtraction, "Instagram graph: the home page is larger than Mivo accepts");
      co_return std::nullopt;
    }
  }
  // The status of the home page is not examined: what decides is whether the cookie came.
  QString csrf;
  for (const QNetworkCookie& cookie : session.cookieJar()->cookiesForUrl(home)) {
    if (cookie.name() == "csrftoken") {
      csrf = QString::fromUtf8(cookie.value());
      break;
    }
  }
  if (csrf.isEmpty()) {
    qCInfo(AppLog::socialExtraction, "Instagram graph: no csrf token; leaving this post to its preview");
    co_return std::nullopt;
  }
  // Read once, so that the id sent and the id named in the log below agree even if the setting
  // changes during the wait.
  const QString document = docID(defaults);
  QUrl endpoint = base;
  endpoint.setPath(QStringLiteral("/graphql/query"));
  QNetworkRequest query = request(endpoint);
  query.setTransferTimeout(60'000);
  query.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  query.setRawHeader("x-ig-app-id", kAppID);
  query.setRawHeader("x-csrftoken", csrf.toUtf8());
  query.setRawHeader("Referer", home.toString(QUrl::FullyEncoded).toUtf8());
  // The post code holds only letters, digits, "-" and "_", so it needs no escaping.
  const QString variables =
      QStringLiteral(
          R"({"shortcode":"%1","__relay_internal__pv__PolarisAIGMMediaWebLabelEnabledrelayprovider":false})")
          .arg(*code);
  const QByteArray body = formBody({{QStringLiteral("variables"), variables},
                                    {QStringLiteral("doc_id"), document},
                                    {QStringLiteral("server_timestamps"), QStringLiteral("true")}});
  std::unique_ptr<QNetworkReply, ReplyDeleter> reply(session.post(query, body));
  BoundedReplyBody bounded(*reply, kLookupCap);
  if (!co_await replyDone(*reply, waits)) {
    reply->abort();
    co_return std::nullopt;
  }
  if (bounded.tooLarge()) {
    qCInfo(AppLog::socialExtraction, "Instagram graph: the answer is larger than Mivo accepts");
    co_return std::nullopt;
  }
  // An error without an HTTP status means that no answer came; an error with one, such as 404,
  // goes on to be logged below.
  if (reply->error() != QNetworkReply::NoError &&
      !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    co_return std::nullopt;  // transport failure
  }
  const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusValue.isValid() ? statusValue.toInt() : -1;
  if (status != 200) {
    qCInfo(AppLog::socialExtraction, "Instagram graph: HTTP %d", status);
    co_return std::nullopt;
  }
  const QJsonDocument answer = QJsonDocument::fromJson(bounded.take());
  if (!answer.isObject()) co_return std::nullopt;
  const QJsonValue data = answer.object().value(QStringLiteral("data"));
  // Reached only with status 200, so this tells a rejected query from a refused request. Data that
  // is present but has another shape passes here and gives none in parsePost.
  if (data.isUndefined() || data.isNull()) {
    qCInfo(AppLog::socialExtraction, "Instagram graph: query rejected — doc_id %s may have rotated",
           qUtf8Printable(document));
    co_return std::nullopt;
  }
  co_return parsePost(answer.object());
}

}  // namespace mivo::instagram
