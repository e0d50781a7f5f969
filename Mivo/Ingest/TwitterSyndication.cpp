/*
 * Looks up one X post without signing in and turns the JSON answer into a Post. fetchPost runs the
 * chain: postID takes the number out of the link, token derives a query value from it through
 * base36, and parsePost reads the answer once its size, status and syntax have passed. The first
 * step that fails ends the chain with no post, and a link that is not a status link causes no
 * network request.
 */
#include "Ingest/TwitterSyndication.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>
#include <cmath>
#include <memory>

#include "Data/AppLog.hpp"
#include "Data/BoundedReplyBody.hpp"
#include "Data/ReplyFinished.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo::twitter {

namespace {

// The dot in the suffix test matters: "mobile.x.com" matches, while "netflix.com", which also ends
// in "x.com", does not.
bool isXHost(const QString& host) {
  const QString h = host.toLower();
  for (const char* domain : {"x.com", "twitter.com"}) {
    const QString d = QString::fromLatin1(domain);
    if (h == d || h.endsWith(u'.' + d)) return true;
  }
  return false;
}

std::optional<QString> textOf(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

// The objects of `value` when it is a list of objects only.
std::vector<QJsonObject> objectList(const QJsonValue& value) {
  std::vector<QJsonObject> out;
  if (!value.isArray()) return out;
  for (const QJsonValue item : value.toArray()) {
    // One item of another kind discards the objects collected so far, so callers never see part of
    // a list.
    if (!item.isObject()) return {};
    out.push_back(item.toObject());
  }
  return out;
}

}  // namespace

// The first "status" or "statuses" segment decides, and the segment after it must be all digits.
// "/ann/status/123/photo/1" gives "123"; "/ann/status" gives none.
std::optional<QString> postID(const QUrl& url) {
  if (!isXHost(url.host())) return std::nullopt;
  const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (parts[i] != u"status" && parts[i] != u"statuses") continue;
    if (i + 1 >= parts.size()) return std::nullopt;
    const QString& id = parts[i + 1];
    if (id.isEmpty()) return std::nullopt;
    for (QChar c : id) {
      if (!c.isDigit()) return std::nullopt;
    }
    return id;
  }
  return std::nullopt;
}

QString base36(double x) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const double whole = std::trunc(x);
  // Values outside the range of qint64 are turned away before the cast, which would be undefined
  // for them.
  if (!std::isfinite(whole) || whole >= 9.2233720368547758e18 || whole < -9.2233720368547758e18) return {};
  const qint64 n = static_cast<qint64>(whole);
  QString text;
  if (n == 0) {
    text = QStringLiteral("0");
  } else if (n > 0) {
    qint64 rest = n;
    while (rest > 0) {
      text.prepend(QLatin1Char(digits[rest % 36]));
      rest /= 36;
    }
  }
  // Each round multiplies the rest by 36 and takes the whole part as the next digit, for at most
  // 11 digits. 35.5 gives "z", then 0.5 * 36 = 18, which is 'i', so "z.i".
  double f = x - static_cast<double>(n);
  QString fraction;
  for (int i = 0; f > 0 && i < 11; ++i) {
    f *= 36;
    const int d = std::clamp(static_cast<int>(std::trunc(f)), 0, 35);
    fraction.append(QLatin1Char(digits[d]));
    f -= d;
  }
  return fraction.isEmpty() ? text : text + u'.' + fraction;
}

std::optional<QString> token(const QString& id) {
  bool ok = false;
  const double value = id.toDouble(&ok);
  if (!ok) return std::nullopt;
  // For the id 1000000000000000 this is pi, whose base-36 form begins "3.53i"; with zeros and dots
  // removed the token begins "353i".
  const double x = (value / 1e15) * 3.141592653589793;
  // The same upper limit as in base36, tested here so that a huge id gives none rather than an
  // empty token.
  if (!std::isfinite(x) || std::trunc(x) >= 9.2233720368547758e18) return std::nullopt;
  static const QRegularExpression zerosAndDots(QStringLiteral("(0+|\\.)"));
  return base36(x).remove(zerosAndDots);
}

Post parsePost(const QJsonObject& o) {
  Post post;
  if (const auto text = textOf(o, "text")) {
    const QString trimmed = text->trimmed();
    if (!trimmed.isEmpty()) post.text = trimmed;
  }
  if (o.value(QStringLiteral("user")).isObject()) {
    const QJsonObject user = o.value(QStringLiteral("user")).toObject();
    post.authorName = textOf(user, "name");
    post.authorHandle = textOf(user, "screen_name");
  }
  post.publishedAt = textOf(o, "created_at");
  // Entries of "photos" come first, then the photo entries of "mediaDetails". Both lists may name
  // the same picture, so an address already taken is skipped below and the first position is kept.
  std::vector<QJsonObject> candidates = objectList(o.value(QStringLiteral("photos")));
  for (const QJsonObject& media : objectList(o.value(QStringLiteral("mediaDetails")))) {
    if (media.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("photo")))
      candidates.push_back(media);
  }
  QStringList taken;
  for (const QJsonObject& c : candidates) {
    auto address = textOf(c, "url");
    if (!address) address = textOf(c, "media_url_https");
    if (!address) continue;
    const QUrl url(*address, QUrl::StrictMode);
    // A relative address can be a valid QUrl, so the scheme is tested as well.
    if (!url.isValid() || url.scheme().isEmpty() || taken.contains(*address)) continue;
    taken.append(*address);
    post.photos.push_back(url);
  }
  return post;
}

QCoro::Task<std::optional<Post>> fetchPost(QNetworkAccessManager& network, QUrl url, QUrl base) {
  const auto id = postID(url);
  if (!id) co_return std::nullopt;
  const auto tok = token(*id);
  if (!tok) co_return std::nullopt;
  QUrl lookup = base;
  lookup.setPath(QStringLiteral("/tweet-result"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("id"), *id);
  query.addQueryItem(QStringLiteral("lang"), QStringLiteral("en"));
  query.addQueryItem(QStringLiteral("token"), *tok);
  lookup.setQuery(query);
  if (!lookup.isValid()) co_return std::nullopt;
  QNetworkRequest request(lookup);
  request.setTransferTimeout(15'000);
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader(
      "User-Agent",
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/17.0 Safari/605.1.15");
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  // Attached before the wait, so the size limit is in place while the answer arrives. Declared
  // after the reply, it is also destroyed before it.
  BoundedReplyBody body(*reply, static_cast<qint64>(mivo_base::answer_budget::kProviderLookup));
  if (!co_await replyDone(*reply)) {
    reply->abort();
    co_return std::nullopt;
  }
  // Tested before the general failure check, so that an oversized answer gets its own log line.
  if (body.tooLarge()) {
    qCInfo(AppLog::socialExtraction, "X: the syndication answer for %s is larger than Mivo accepts",
           qUtf8Printable(*id));
    co_return std::nullopt;
  }
  // With no HTTP status the attribute converts to 0, which fails the test for 200 below.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body.take(), &error);
  if (reply->error() != QNetworkReply::NoError || status != 200 || error.error != QJsonParseError::NoError ||
      !document.isObject()) {
    qCInfo(AppLog::socialExtraction, "X: syndication lookup failed for %s", qUtf8Printable(*id));
    co_return std::nullopt;
  }
  co_return parsePost(document.object());
}

}  // namespace mivo::twitter
