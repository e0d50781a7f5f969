/*
 * Serves the views from the service object they pass in: a save is found again by its id on each
 * data call and formatted against the current time. Glyphs and tints depend on their arguments
 * alone, and links pass a scheme check before they are handed to the desktop.
 */
#include "Bookmarks/BookmarkViewsQml.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHash>

#include "Bookmarks/BookmarkCardRules.hpp"
#include "Bookmarks/BookmarkGlyphs.hpp"
#include "Bookmarks/BookmarkLinks.hpp"
#include "Bookmarks/BookmarkService.hpp"

namespace mivo {

namespace {

// Null when `service` is null or another type, or when no loaded save has the id; callers turn
// that into an empty map.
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
  return bookmark ? bookmarkCardData(*bookmark, currentEpochSeconds()) : QVariantMap();
}

QVariantMap BookmarkViews::rowData(QObject* service, const QString& id) const {
  const Bookmark* bookmark = loaded(service, id);
  return bookmark ? bookmarkRowData(*bookmark, currentEpochSeconds()) : QVariantMap();
}

QString BookmarkViews::glyph(const QString& symbolName) const { return bookmarkSymbolGlyph(symbolName); }

// Each entry holds the light color first and the dark one second, and the table is built once, on
// the first call. Names match exactly: "red" with `dark` set gives FF453A, while "Red" is not
// found and gives the accent, 4C8DFF in dark and 2F6BF5 in light.
QColor BookmarkViews::tint(const QString& name, bool dark) const {
  static const QHash<QString, std::pair<QColor, QColor>> tints = {
      {QStringLiteral("red"), {QColor(0xFF, 0x3B, 0x30), QColor(0xFF, 0x45, 0x3A)}},
      {QStringLiteral("orange"), {QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0x9F, 0x0A)}},
      {QStringLiteral("purple"), {QColor(0xAF, 0x52, 0xDE), QColor(0xBF, 0x5A, 0xF2)}},
      {QStringLiteral("gray"), {QColor(0x8E, 0x8E, 0x93), QColor(0x8E, 0x8E, 0x93)}},
      {QStringLiteral("blue"), {QColor(0x00, 0x7A, 0xFF), QColor(0x0A, 0x84, 0xFF)}},
      {QStringLiteral("green"), {QColor(0x34, 0xC7, 0x59), QColor(0x30, 0xD1, 0x58)}},
  };
  const auto found = tints.constFind(name);
  if (found == tints.cend()) return dark ? QColor(0x4C, 0x8D, 0xFF) : QColor(0x2F, 0x6B, 0xF5);
  return dark ? found->second : found->first;
}

bool BookmarkViews::openWebLink(const QUrl& url) const {
  // False covers both a link that is not a web one and a hand-over that failed.
  return isWebURL(url) && QDesktopServices::openUrl(url);
}

void BookmarkViews::copyToPasteboard(const QString& text) const {
  if (auto* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(text);
  }
}

}  // namespace mivo
