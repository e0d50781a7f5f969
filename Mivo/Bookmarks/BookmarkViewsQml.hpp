// The singleton BookmarkViews of module Mivo.Bookmarks: what the card and the row show of a
// save, the views' symbol glyphs and tints, and the links they open. The module's other types
// are the detail page's view model BookmarkDetailModel and the FlowLayout item; its views are
// BookmarkCard, BookmarkListRow, BookmarkDetailPage and the shimmer placeholders. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace mivo {

class BookmarkViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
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

}  // namespace mivo
