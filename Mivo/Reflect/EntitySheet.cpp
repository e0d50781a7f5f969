/*
 * Keeps the state of a sheet that lists the saves linked to one entity. The helpers turn saves
 * into display rows, show() loads them and opens the sheet, and update() swaps the rows while
 * leaving the name, the type and the selection alone. An empty selected id means that no save is
 * open.
 */
#include "Reflect/EntitySheet.hpp"

#include "Bookmarks/BookmarkCardRules.hpp"
#include "Data/CountText.hpp"

namespace mivo {

namespace entitysheet {

// Both "org" and "organization" are accepted, and an unknown type gets the tag icon.
QString typeIcon(const QString& type) {
  if (type == QLatin1String("person")) return QStringLiteral("person.fill");
  if (type == QLatin1String("topic")) return QStringLiteral("lightbulb.fill");
  if (type == QLatin1String("place")) return QStringLiteral("mappin.circle.fill");
  if (type == QLatin1String("org") || type == QLatin1String("organization"))
    return QStringLiteral("building.2.fill");
  return QStringLiteral("tag.fill");
}

QString typeLabel(const QString& type) {
  if (type == QLatin1String("person")) return QStringLiteral("Person");
  if (type == QLatin1String("topic")) return QStringLiteral("Topic");
  if (type == QLatin1String("place")) return QStringLiteral("Place");
  if (type == QLatin1String("org") || type == QLatin1String("organization"))
    return QStringLiteral("Organization");
  return QStringLiteral("Entity");
}

QString countLine(qsizetype count) {
  return countedText(count, QStringLiteral("bookmark"), QStringLiteral("bookmarks"));
}

std::vector<QVariantMap> rows(const BookmarkRows& saves, double now) {
  std::vector<QVariantMap> out;
  out.reserve(saves.size());
  // Used to mark each row except the last as followed by a separator.
  const QString lastId = saves.empty() ? QString() : saves.back().id();
  for (const Bookmark& save : saves) {
    const QString id = save.id();
    // A save without a category and one in "Other" both show an empty category text.
    const bool hasCategory = save.category && *save.category != QLatin1String("Other");
    const std::optional<QUrl> thumbnail = save.thumbnailURL();
    out.push_back({{QStringLiteral("saveId"), id},
                   {QStringLiteral("title"), save.displayTitle()},
                   {QStringLiteral("summary"), save.summary.value_or(QString())},
                   {QStringLiteral("category"), hasCategory ? save.category->toUpper() : QString()},
                   {QStringLiteral("age"), shortRelativeTimeText(save.createdAt, now)},
                   {QStringLiteral("mediaId"), save.thumbnailMediaObjectId.value_or(QString())},
                   {QStringLiteral("thumbnailURL"), thumbnail ? *thumbnail : QUrl()},
                   {QStringLiteral("typeIcon"), save.typeIconName()},
                   {QStringLiteral("separated"), id != lastId}});
  }
  return out;
}

}  // namespace entitysheet

EntitySheet::EntitySheet(QObject* parent)
    : QObject(parent),
      rows_({"saveId", "title", "summary", "category", "age", "mediaId", "thumbnailURL", "typeIcon",
             "separated"}) {}

void EntitySheet::show(QString name, QString type, const BookmarkRows& saves, double now) {
  name_ = std::move(name);
  type_ = std::move(type);
  rows_.setRows(entitysheet::rows(saves, now));
  open_ = true;
  emit changed();
  // A selection left from the previous entity is dropped, with a signal only if there was one.
  if (!selected_.isEmpty()) {
    selected_.clear();
    emit selectionChanged();
  }
}

void EntitySheet::update(const BookmarkRows& saves, double now) {
  rows_.setRows(entitysheet::rows(saves, now));
  emit changed();
}

// Closing twice signals once. The rows stay loaded; only the selection is cleared.
void EntitySheet::close() {
  if (!open_) return;
  open_ = false;
  emit changed();
  back();
}

void EntitySheet::openSave(const QString& id) {
  if (selected_ == id) return;
  selected_ = id;
  emit selectionChanged();
}

// Signals nothing when no save is selected, because openSave ignores an unchanged id.
void EntitySheet::back() { openSave(QString()); }

}  // namespace mivo
