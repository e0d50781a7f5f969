// EntitySheet: the sheet that lists the saves of one person, topic, place or organisation of the
// Reflect dashboard: the entity's name, its type's symbol and label, the count line and one row
// per save in the order given, and the save shown in place of the list (detail mode; none:
// list mode). Showing an entity starts in list mode. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Reflect/ReflectRowsModel.hpp"

namespace mivo {

namespace entitysheet {
// "person.fill", "lightbulb.fill", "mappin.circle.fill", "building.2.fill" or "tag.fill".
QString typeIcon(const QString& type);
// "Person", "Topic", "Place", "Organization" or "Entity".
QString typeLabel(const QString& type);
// "1 bookmark", else "<n> bookmarks".
QString countLine(qsizetype count);
// The row of one save: id, title, summary (empty when none), category (upper-cased; empty when
// absent or "Other"), age, thumbnail media id and URL, type symbol, and whether a separator
// follows it (every row whose id differs from the last save's).
std::vector<QVariantMap> rows(const BookmarkRows& saves, double now);
}  // namespace entitysheet

class EntitySheet : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Handed out by the Reflect service")
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString type READ type NOTIFY changed)
  Q_PROPERTY(QString typeIcon READ typeIcon NOTIFY changed)
  Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY changed)
  Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
  Q_PROPERTY(mivo::ReflectRowsModel* rows READ rows CONSTANT)
  Q_PROPERTY(QString selectedBookmarkId READ selectedBookmarkId NOTIFY selectionChanged)

 public:
  explicit EntitySheet(QObject* parent = nullptr);

  void show(QString name, QString type, const BookmarkRows& saves, double now);
  // New saves for the entity shown, in either mode.
  void update(const BookmarkRows& saves, double now);
  Q_INVOKABLE void close();
  Q_INVOKABLE void openSave(const QString& id);
  Q_INVOKABLE void back();

  bool isOpen() const { return open_; }
  QString name() const { return name_; }
  QString type() const { return type_; }
  QString typeIcon() const { return entitysheet::typeIcon(type_); }
  QString typeLabel() const { return entitysheet::typeLabel(type_); }
  QString countLine() const { return entitysheet::countLine(rows_.count()); }
  ReflectRowsModel* rows() { return &rows_; }
  QString selectedBookmarkId() const { return selected_; }

 signals:
  void changed();
  void selectionChanged();

 private:
  bool open_ = false;
  QString name_;
  QString type_;
  ReflectRowsModel rows_;
  QString selected_;
};

}  // namespace mivo
