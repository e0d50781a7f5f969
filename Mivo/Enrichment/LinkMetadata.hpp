// A saved link's page metadata: the page fetched through the address-checked web fetch (public
// addresses only, on every redirect too) and its HTML searched for Open Graph, Twitter and plain
// meta tags and the title element. Only http and https image links are kept; a page can never
// make enrichment read a local file. Parsing is pure and any thread; fetching is main thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "Enrichment/CheckedWebFetch.hpp"
#include "Enrichment/EnrichmentPipeline.hpp"

namespace mivo {

SelfHostParsedHTML parseHTML(const QString& html, const QUrl& baseURL);
std::optional<QString> metaContent(const QString& html, const QString& key);
QString decodeHTMLEntities(QString text);

class LinkMetadataFetcher : public LinkMetadataSource {
 public:
  explicit LinkMetadataFetcher(CheckedWebFetch& web);
  QCoro::Task<SelfHostLinkMetadata> fetch(QUrl url) override;
  // The page's text; throws SelfHostEnrichmentError or the fetch's error.
  QCoro::Task<QString> fetchPageHTML(QUrl url);

 private:
  CheckedWebFetch& web_;
};

}  // namespace mivo
