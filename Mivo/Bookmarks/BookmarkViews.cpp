#include "Bookmarks/BookmarkViews.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include "Bookmarks/BookmarkCardRules.hpp"
#include "Bookmarks/BookmarkLinks.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/EpochSeconds.hpp"

namespace mivo {

namespace {

const Bookmark* loaded(QObject* service, const QString& id) {
  const auto* bookmarks = qobject_cast<BookmarkService*>(service);
  if (!bookmarks) return nullptr;
  for (const Bookmark& bookmark : bookmarks->bookmarks()) {
    if (bookmark.id() == id) return &bookmark;
  }
  return nullptr;
}

}  // namespace

QVariantMap BookmarkViews::cardData(QObject* service, const QString& id) const {
  const Bookmark* bookmark = loaded(service, id);
  return bookmark ? bookmarkCardData(*bookmark, epochSecondsNow()) : QVariantMap();
}

QVariantMap BookmarkViews::rowData(QObject* service, const QString& id) const {
  const Bookmark* bookmark = loaded(service, id);
  return bookmark ? bookmarkRowData(*bookmark, epochSecondsNow()) : QVariantMap();
}

bool BookmarkViews::openWebLink(const QUrl& url) const {
  return isWebURL(url) && QDesktopServices::openUrl(url);
}

void BookmarkViews::copyToPasteboard(const QString& text) const {
  if (auto* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(text);
  }
}

}  // namespace mivo
