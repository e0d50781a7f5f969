/*
 * Fills one vector in the constructor and answers rows, roles and lookups in both directions from
 * it, so a row keeps its browser for the model's whole life.
 */
#include "Enrichment/CookieBrowserOptions.hpp"

namespace mivo {

CookieBrowserOptions::CookieBrowserOptions(QObject* parent) : QAbstractListModel(parent) {
  // `none` is let in by its own test; the others need a yt-dlp browser argument.
  for (SelfHostCookieBrowser browser : allCookieBrowsers())
    if (browser == SelfHostCookieBrowser::none || ytdlpBrowserArgument(browser)) browsers_.push_back(browser);
}

int CookieBrowserOptions::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is itself a row and has no children.
  return parent.isValid() ? 0 : static_cast<int>(browsers_.size());
}

QVariant CookieBrowserOptions::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, which browserAt answers with nothing instead of reading the
  // vector.
  const auto browser = browserAt(index.row());
  if (!index.isValid() || !browser) return {};
  if (role == labelRole || role == Qt::DisplayRole) return cookieBrowserLabel(*browser);
  if (role == valueRole) return cookieBrowserRawValue(*browser);
  return {};
}

QHash<int, QByteArray> CookieBrowserOptions::roleNames() const {
  return {{labelRole, "label"}, {valueRole, "value"}};
}

int CookieBrowserOptions::rowOf(SelfHostCookieBrowser browser) const {
  for (std::size_t row = 0; row < browsers_.size(); ++row)
    if (browsers_[row] == browser) return static_cast<int>(row);
  return -1;
}

std::optional<SelfHostCookieBrowser> CookieBrowserOptions::browserAt(int row) const {
  if (row < 0 || row >= static_cast<int>(browsers_.size())) return std::nullopt;
  return browsers_[static_cast<std::size_t>(row)];
}

}  // namespace mivo
