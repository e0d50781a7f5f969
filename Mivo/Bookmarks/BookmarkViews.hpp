// The singleton BookmarkViews of module Mivo.Bookmarks: what the card and the row show of a save
// and the links it opens. The module's other types are the detail page's view model
// BookmarkDetailModel and the FlowLayout item; its views are BookmarkCard, BookmarkListRow,
// BookmarkDetailPage and the shimmer placeholders. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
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
  // The card's and the row's data of the listed save with this id in `saves` (the bookmark
  // service's published list, a BookmarkList); an empty map when it is not listed there.
  Q_INVOKABLE QVariantMap cardData(QObject* saves, const QString& id) const;
  Q_INVOKABLE QVariantMap rowData(QObject* saves, const QString& id) const;
  // Hands the link to the system's default handler when it is an http or https link.
  Q_INVOKABLE bool openWebLink(const QUrl& url) const;
  Q_INVOKABLE void copyToPasteboard(const QString& text) const;
};

}  // namespace mivo
