/*
 * Turns picks and plans into JSON objects and back, field by field. Each decode() wraps its value
 * and path in an ObjectReader and reads the keys by name; nested records are read through
 * reader<T>(), so a Plan leads to PlanContent, PlanSection and PlanItem with one date form all the
 * way down. encode() walks the same tree through encodeAll(). The two sides must name their keys
 * alike, and the header's hash is taken from the encoded form, so a field added to a record
 * belongs in both.
 */
#include "Data/PickRecords.hpp"

#include "Data/CountText.hpp"

#include <QUuid>

namespace mivo {

using coding::CodingPath;
using coding::DateForm;
using coding::ObjectReader;
using coding::put;

namespace {

// Binds the date form into a callable that takes just a value and its path, the shape the
// ObjectReader's record methods are given below. The form is captured by value, so the callable
// may outlive this call.
template <class T>
auto reader(DateForm dates) {
  return
      [dates](const nlohmann::json& value, const CodingPath& path) { return T::decode(value, dates, path); };
}

template <class T>
nlohmann::json encodeAll(const std::vector<T>& items, DateForm dates) {
  // Made an array explicitly, since a default json value is null: an empty list is written as []
  // under a key that decode() requires.
  nlohmann::json array = nlohmann::json::array();
  for (const T& item : items) array.push_back(item.encode(dates));
  return array;
}

}  // namespace

// QUuid prints lower-case digits, hence toUpper(); with its braces the text would be 38 characters
// long instead of 36.
QString newUpperUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The dates argument must be the form the record was encoded with, because no key in the JSON
// names it.
PickExternalItem PickExternalItem::decode(const nlohmann::json& value, DateForm dates,
                                          const CodingPath& path) {
  const ObjectReader r(value, path);
  PickExternalItem item;
  item.itemId = r.requiredText("itemId");
  item.source = r.requiredText("source");
  item.externalId = r.text("externalId");
  item.title = r.requiredText("title");
  item.subtitle = r.text("subtitle");
  item.thumbnailUrl = r.text("thumbnailUrl");
  item.url = r.text("url");
  item.addedAt = r.date("addedAt", dates);
  item.note = r.text("note");
  return item;
}

nlohmann::json PickExternalItem::encode(DateForm dates) const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "itemId", itemId);
  put(o, "source", source);
  put(o, "externalId", externalId);
  put(o, "title", title);
  put(o, "subtitle", subtitle);
  put(o, "thumbnailUrl", thumbnailUrl);
  put(o, "url", url);
  coding::putDate(o, "addedAt", addedAt, dates);
  put(o, "note", note);
  return o;
}

// The random id is not stored back, so two calls on a pick without firestoreId give different
// texts. A caller that compares or keys by it must keep the first answer.
QString VornPick::id() const { return firestoreId ? *firestoreId : newUpperUUID(); }

// Counts by the itemCount field, not by the lengths of the two lists: an itemCount of 3 on a
// sealed pick gives "3 saves · Sealed".
QString VornPick::countLabel() const {
  QString label = countedText(itemCount, QStringLiteral("save"), QStringLiteral("saves"));
  if (isSealed) label += QStringLiteral(" \u00B7 Sealed");
  return label;
}

VornPick VornPick::decode(const nlohmann::json& value, DateForm dates, const CodingPath& path) {
  const ObjectReader r(value, path);
  VornPick pick;
  pick.firestoreId = r.text("firestoreId");
  pick.userId = r.requiredText("userId");
  pick.title = r.requiredText("title");
  pick.description = r.text("description");
  pick.emoji = r.requiredText("emoji");
  pick.category = r.text("category");
  pick.isPublic = r.requiredFlag("isPublic");
  pick.isSealed = r.requiredFlag("isSealed");
  pick.bookmarkIds = r.requiredTexts("bookmarkIds");
  pick.externalItems = r.requiredRecords("externalItems", reader<PickExternalItem>(dates));
  // Taken as it is written and not checked against the lists: two bookmarkIds, one external item
  // and an itemCount of 5 decode to a pick that says 5.
  pick.itemCount = r.requiredInteger("itemCount");
  pick.thumbnailUrl = r.text("thumbnailUrl");
  pick.createdAt = r.date("createdAt", dates);
  pick.updatedAt = r.date("updatedAt", dates);
  pick.shareId = r.text("shareId");
  pick.shareUrl = r.text("shareUrl");
  // Optional, so a pick without a count stays distinct from one that was viewed 0 times.
  pick.viewCount = r.integer("viewCount");
  return pick;
}

nlohmann::json VornPick::encode(DateForm dates) const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "firestoreId", firestoreId);
  put(o, "userId", userId);
  put(o, "title", title);
  put(o, "description", description);
  put(o, "emoji", emoji);
  put(o, "category", category);
  // Flags have no absent state and are written even when false, since decode() requires both keys.
  o["isPublic"] = isPublic;
  o["isSealed"] = isSealed;
  put(o, "bookmarkIds", bookmarkIds);
  o["externalItems"] = encodeAll(externalItems, dates);
  o["itemCount"] = itemCount;
  put(o, "thumbnailUrl", thumbnailUrl);
  coding::putDate(o, "createdAt", createdAt, dates);
  coding::putDate(o, "updatedAt", updatedAt, dates);
  put(o, "shareId", shareId);
  put(o, "shareUrl", shareUrl);
  put(o, "viewCount", viewCount);
  return o;
}

// The fallback follows the text: title "Lunch" with description "Noon" gives "LunchNoon", and an
// edit of either one changes the id.
QString PlanItem::id() const { return itemId ? *itemId : title + description; }

// A plan item has no dates. The unnamed parameter keeps the signature that reader<T>() and
// encodeAll() call on every record type.
PlanItem PlanItem::decode(const nlohmann::json& value, DateForm, const CodingPath& path) {
  const ObjectReader r(value, path);
  PlanItem item;
  item.itemId = r.text("itemId");
  item.title = r.requiredText("title");
  item.description = r.requiredText("description");
  item.bookmarkId = r.text("bookmarkId");
  return item;
}

nlohmann::json PlanItem::encode(DateForm) const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "itemId", itemId);
  put(o, "title", title);
  put(o, "description", description);
  put(o, "bookmarkId", bookmarkId);
  return o;
}

// Without a sectionId, renaming the section changes its id, and sections with equal titles share
// one.
QString PlanSection::id() const { return sectionId ? *sectionId : title; }

PlanSection PlanSection::decode(const nlohmann::json& value, DateForm dates, const CodingPath& path) {
  const ObjectReader r(value, path);
  PlanSection section;
  section.sectionId = r.text("sectionId");
  section.title = r.requiredText("title");
  section.emoji = r.text("emoji");
  section.items = r.requiredRecords("items", reader<PlanItem>(dates));
  return section;
}

nlohmann::json PlanSection::encode(DateForm dates) const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "sectionId", sectionId);
  put(o, "title", title);
  put(o, "emoji", emoji);
  o["items"] = encodeAll(items, dates);
  return o;
}

// Only overview may be missing: the smallest content that decodes is {"sections":[],"tips":[]}.
PlanContent PlanContent::decode(const nlohmann::json& value, DateForm dates, const CodingPath& path) {
  const ObjectReader r(value, path);
  PlanContent content;
  content.overview = r.text("overview");
  content.sections = r.requiredRecords("sections", reader<PlanSection>(dates));
  content.tips = r.requiredTexts("tips");
  return content;
}

nlohmann::json PlanContent::encode(DateForm dates) const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "overview", overview);
  o["sections"] = encodeAll(sections, dates);
  put(o, "tips", tips);
  return o;
}

// As with a pick, the random fallback differs on each call, so it cannot serve to find the same
// plan again.
QString Plan::id() const { return firestoreId ? *firestoreId : newUpperUUID(); }

Plan Plan::decode(const nlohmann::json& value, DateForm dates, const CodingPath& path) {
  const ObjectReader r(value, path);
  Plan plan;
  plan.firestoreId = r.text("firestoreId");
  plan.type = r.requiredText("type");
  plan.title = r.requiredText("title");
  plan.description = r.requiredText("description");
  plan.sourceBookmarkIds = r.requiredTexts("sourceBookmarkIds");
  // A single nested object rather than a list, read with the same kind of callable; it carries the
  // date form on to the sections and their items.
  plan.content = r.requiredRecord("content", reader<PlanContent>(dates));
  plan.thumbnailUrl = r.text("thumbnailUrl");
  plan.createdAt = r.date("createdAt", dates);
  plan.shareId = r.text("shareId");
  plan.shareUrl = r.text("shareUrl");
  return plan;
}

nlohmann::json Plan::encode(DateForm dates) const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "firestoreId", firestoreId);
  put(o, "type", type);
  put(o, "title", title);
  put(o, "description", description);
  put(o, "sourceBookmarkIds", sourceBookmarkIds);
  // The content is a plain member, not an optional, so its key is written even for a plan with no
  // sections, as decode() requires.
  o["content"] = content.encode(dates);
  put(o, "thumbnailUrl", thumbnailUrl);
  coding::putDate(o, "createdAt", createdAt, dates);
  put(o, "shareId", shareId);
  put(o, "shareUrl", shareUrl);
  return o;
}

}  // namespace mivo
