#include "Enrichment/CookieBrowserOptions.hpp"

namespace mivo {

CookieBrowserOptions::CookieBrowserOptions(QObject* parent) : QAbstractListModel(parent) {
  for (SelfHostCookieBrowser browser : allCookieBrowsers())
    if (browser == SelfHostCookieBrowser::none || ytdlpBrowserArgument(browser)) browsers_.push_back(browser);
}

int CookieBrowserOptions::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(browsers_.size());
}

QVariant CookieBrowserOptions::data(const QModelIndex& index, int role) const {
  const auto browser = browserAt(index.row());
  if (!index.isValid() || !browser) return {};
  if (role == labelRole || role == Qt::DisplayRole) return label(*browser);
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

QString CookieBrowserOptions::label(SelfHostCookieBrowser browser) {
  switch (browser) {
    case SelfHostCookieBrowser::none:
      return QStringLiteral("Don't use cookies");
    case SelfHostCookieBrowser::chrome:
      return QStringLiteral("Chrome");
    case SelfHostCookieBrowser::brave:
      return QStringLiteral("Brave");
    case SelfHostCookieBrowser::edge:
      return QStringLiteral("Edge");
    case SelfHostCookieBrowser::firefox:
      return QStringLiteral("Firefox");
    case SelfHostCookieBrowser::safari:
      return QStringLiteral("Safari");
    case SelfHostCookieBrowser::arc:
      return QStringLiteral("Arc");
    case SelfHostCookieBrowser::dia:
      return QStringLiteral("Dia");
    case SelfHostCookieBrowser::vivaldi:
      return QStringLiteral("Vivaldi");
  }
  return {};
}

}  // namespace mivo
