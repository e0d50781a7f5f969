// Makes the bookmark views known to QML as module "Mivo.Bookmarks": the detail page's view model
// `BookmarkDetailModel`, the `FlowLayout` item, and the singleton `BookmarkViews` with what the
// card and row show of a save and the views' symbol glyphs. The QML views live under
// "qrc:/Mivo/Bookmarks/" (BookmarkCard, BookmarkListRow, BookmarkDetailPage, the shimmer
// placeholders). Call once before loading them; main thread.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace mivo {

class BookmarkViews : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The card's and the row's data of the loaded save with this id in `service` (a
  // BookmarkService); an empty map when it is not loaded.
  Q_INVOKABLE QVariantMap cardData(QObject* service, const QString& id) const;
  Q_INVOKABLE QVariantMap rowData(QObject* service, const QString& id) const;
  Q_INVOKABLE QString glyph(const QString& symbolName) const;
  // The named tints of resource cards and entity chips ("red", "orange", "purple", "gray",
  // "blue", "green"; anything else is the accent) in the current appearance.
  Q_INVOKABLE QColor tint(const QString& name, bool dark) const;
  // Hands the link to the system's default handler when it is an http or https link.
  Q_INVOKABLE bool openWebLink(const QUrl& url) const;
  Q_INVOKABLE void copyToPasteboard(const QString& text) const;
};

void registerBookmarkViews();

}  // namespace mivo
