/*
 * Looks a save up by id in the list object the caller hands in and formats it against the current
 * time, keeping nothing between calls; it also opens web links and sets the clipboard's text.
 */
#include "Bookmarks/BookmarkViews.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include "Bookmarks/BookmarkCardRules.hpp"
#include "Bookmarks/BookmarkLinks.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Data/EpochSeconds.hpp"

namespace mivo {

namespace {

// Gives the first row with this id, or null when `saves` is null, is not a BookmarkList or lacks
// the id.
const Bookmark* listed(QObject* saves, const QString& id) {
  const auto* list = qobject_cast<const BookmarkList*>(saves);
  if (!list) return nullptr;
  for (const Bookmark& bookmark : list->bookmarks()) {
    if (bookmark.id() == id) return &bookmark;
  }
  return nullptr;
}

}  // namespace

QVariantMap BookmarkViews::cardData(QObject* saves, const QString& id) const {
  const Bookmark* bookmark = listed(saves, id);
  return bookmark ? bookmarkCardData(*bookmark, epochSecondsNow()) : QVariantMap();
}

QVariantMap BookmarkViews::rowData(QObject* saves, const QString& id) const {
  const Bookmark* bookmark = listed(saves, id);
  return bookmark ? bookmarkRowData(*bookmark, epochSecondsNow()) : QVariantMap();
}

// The scheme check comes first, so a refused link never reaches the desktop; false means refused
// or not opened.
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
