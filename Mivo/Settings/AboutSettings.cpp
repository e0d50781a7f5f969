/*
 * Turns a site address and version parts into page links and a version line, giving an empty value
 * when the site is unusable or a part is missing.
 */
#include "Settings/AboutSettings.hpp"

namespace mivo {

AboutSettings::AboutSettings(const QString& site, QString version, QString build, QObject* parent)
    : QObject(parent), site_(QUrl(site)), version_(std::move(version)), build_(std::move(build)) {}

QUrl AboutSettings::page(const QString& path) const {
  // Only an absolute web address of the product site makes links.
  if (!site_.isValid() || site_.host().isEmpty() ||
      (site_.scheme() != QLatin1String("https") && site_.scheme() != QLatin1String("http")))
    return {};
  QUrl url = site_;
  // Only the path is replaced; a port in the site stays.
  url.setPath(path);
  return url;
}

QString AboutSettings::versionText() const {
  if (version_.isEmpty() || build_.isEmpty()) return {};
  return version_ + QStringLiteral(" (") + build_ + QStringLiteral(")");
}

}  // namespace mivo
