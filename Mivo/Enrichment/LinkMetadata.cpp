/*
 * Fetches a page, decodes it to text and picks a title, description, site name and image out of it
 * with regular expressions rather than an HTML parser. LinkMetadataFetcher::fetch drives the
 * chain: fetchPageHTML gets and checks the answer, parseHTML tries the tags in order of preference
 * through metaContent, and the values found are decoded. Failures on the way end up as text in the
 * returned metadata.
 */
#include "Enrichment/LinkMetadata.hpp"

#include <QRegularExpression>
#include <QStringDecoder>

namespace mivo {

namespace {

// Returns group 1 of the first match, so a pattern must make the wanted value its first capturing
// group and write other groups as (?:...).
std::optional<QString> firstCapture(const QString& text, const QString& pattern) {
  const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
  if (!expression.isValid()) return std::nullopt;
  const QRegularExpressionMatch match = expression.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

// Decoding can empty a value that was not empty before: "&nbsp;" turns into a space and is trimmed
// away, and the field then stays unset.
std::optional<QString> nonEmpty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

// Only the entities listed are replaced; others, such as "&#8217;", stay as written. Trimming
// comes last so that spaces made from "&nbsp;" at the ends go too.
QString decodeHTMLEntities(QString text) {
  text.replace(QLatin1String("&amp;"), QLatin1String("&"));
  text.replace(QLatin1String("&lt;"), QLatin1String("<"));
  text.replace(QLatin1String("&gt;"), QLatin1String(">"));
  text.replace(QLatin1String("&quot;"), QLatin1String("\""));
  text.replace(QLatin1String("&#39;"), QLatin1String("'"));
  text.replace(QLatin1String("&apos;"), QLatin1String("'"));
  text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
  return text.trimmed();
}

std::optional<QString> metaContent(const QString& html, const QString& key) {
  // Escaped so that the key is matched literally inside the pattern.
  const QString escaped = QRegularExpression::escape(key);
  const QString keyFirst = QStringLiteral("<meta[^>]+(?:property|name)\\s*=\\s*[\"']") + escaped +
                           QStringLiteral("[\"'][^>]*content\\s*=\\s*[\"']([^\"']*)[\"']");
  const QString contentFirst =
      QStringLiteral("<meta[^>]+content\\s*=\\s*[\"']([^\"']*)[\"'][^>]*(?:property|name)\\s*=\\s*[\"']") +
      escaped + QStringLiteral("[\"']");
  // Attributes may come in either order, so the key-first form is tried on the whole text and then
  // the content-first form. A blank value counts as not found and lets the next pattern try.
  for (const QString& pattern : {keyFirst, contentFirst})
    if (const auto capture = firstCapture(html, pattern))
      if (QString trimmed = capture->trimmed(); !trimmed.isEmpty()) return trimmed;
  return std::nullopt;
}

SelfHostParsedHTML parseHTML(const QString& text, const QUrl& baseURL) {
  // Bounds the text each of the searches below has to scan.
  const QString html = text.left(400000);
  SelfHostParsedHTML parsed;
  std::optional<QString> description = metaContent(html, QStringLiteral("og:description"));
  if (!description) description = metaContent(html, QStringLiteral("twitter:description"));
  if (!description) description = metaContent(html, QStringLiteral("description"));
  if (description) parsed.description = nonEmpty(decodeHTMLEntities(*description));
  if (const auto site = metaContent(html, QStringLiteral("og:site_name")))
    parsed.siteName = nonEmpty(decodeHTMLEntities(*site));
  std::optional<QString> title = metaContent(html, QStringLiteral("og:title"));
  // The element is used only without a usable "og:title". Its text may span lines but not exceed
  // 400 characters; a longer one gives no match.
  if (!title) title = firstCapture(html, QStringLiteral("<title[^>]*>([\\s\\S]{0,400}?)</title>"));
  if (title) parsed.title = nonEmpty(decodeHTMLEntities(*title));
  std::optional<QString> image = metaContent(html, QStringLiteral("og:image"));
  if (!image) image = metaContent(html, QStringLiteral("twitter:image"));
  if (image) {
    // Entities are decoded before resolving, since a query's "&" is often written "&amp;". A
    // relative "/a.png" takes its scheme and host from baseURL, so the scheme is checked on the
    // resolved URL.
    const QUrl relative(decodeHTMLEntities(*image), QUrl::StrictMode);
    const QUrl resolved = baseURL.resolved(relative);
    const QString scheme = resolved.scheme().toLower();
    // Only web images: a page naming a file: or other local URL gets no image.
    if (relative.isValid() && resolved.isValid() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
      parsed.imageURL = resolved;
  }
  return parsed;
}

// Keeps only a reference: the web fetch must outlive this object and its running coroutines.
LinkMetadataFetcher::LinkMetadataFetcher(CheckedWebFetch& web) : web_(web) {}

QCoro::Task<QString> LinkMetadataFetcher::fetchPageHTML(QUrl url) {
  const CheckedWebAnswer answer =
      co_await web_.get(url, "text/html,application/xhtml+xml", std::chrono::seconds(10), 1048576);
  if (answer.status < 200 || answer.status > 299)
    throw SelfHostEnrichmentError(SelfHostEnrichmentError::Kind::badResponse);
  // An answer without a content type is let through; "application/xhtml+xml" also contains "html"
  // and passes.
  if (!answer.contentType.isEmpty() && !answer.contentType.contains(QLatin1String("html")))
    throw SelfHostEnrichmentError(SelfHostEnrichmentError::Kind::notHTML);
  // hasError is meaningful only after the text has been converted. Latin-1 gives every byte a
  // character, so the fallback cannot fail.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(answer.body);
  if (utf8.hasError()) text = QString::fromLatin1(answer.body);
  co_return text;
}

// The caller reads failures from "error" instead of catching them. Only a transport failure sets
// "unreachable"; a 404 or a page that is not HTML leaves it alone, because the site did answer.
QCoro::Task<SelfHostLinkMetadata> LinkMetadataFetcher::fetch(QUrl url) {
  SelfHostLinkMetadata metadata;
  try {
    const QString html = co_await fetchPageHTML(url);
    const SelfHostParsedHTML parsed = parseHTML(html, url);
    metadata.htmlTitle = parsed.title;
    metadata.description = parsed.description;
    metadata.siteName = parsed.siteName;
    metadata.imageURL = parsed.imageURL;
  } catch (const CheckedWebFetchError& error) {
    metadata.error = failureText(error);
    metadata.unreachable = error.kind() == CheckedWebFetchError::Kind::transport;
  } catch (const std::exception& error) {
    metadata.error = failureText(error);
  }
  co_return metadata;
}

}  // namespace mivo
