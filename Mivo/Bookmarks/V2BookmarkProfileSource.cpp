/*
 * Adapts the v2 profile and media upload APIs to the app's own types. Reads await the wire records
 * and convert them through mapAll with pickFromWire or planFromWire; writes unpack the app's draft
 * or descriptor into call arguments and convert or pick out the answer. Nothing is caught or kept
 * here, so a failed call reaches the caller as the exception it threw.
 */
#include "Bookmarks/V2BookmarkProfileSource.hpp"

namespace mivo {
namespace {

// The switch has no default, so a compiler that checks enum switches can point out a role added
// later; voiceNote is the one whose wire name differs.
V2MediaUploadAPI::Role wireRole(MediaUploadRole role) {
  switch (role) {
    case MediaUploadRole::primary:
      return V2MediaUploadAPI::Role::primary;
    case MediaUploadRole::file:
      return V2MediaUploadAPI::Role::file;
    case MediaUploadRole::voiceNote:
      return V2MediaUploadAPI::Role::voice;
    case MediaUploadRole::dayDump:
      return V2MediaUploadAPI::Role::dayDump;
    case MediaUploadRole::thumbnail:
      return V2MediaUploadAPI::Role::thumbnail;
    case MediaUploadRole::video:
      return V2MediaUploadAPI::Role::video;
  }
  // Reached for a value outside the listed roles, which is then uploaded as a plain file.
  return V2MediaUploadAPI::Role::file;
}

// Out is deduced from the map function, so call sites name no types; the order of the records is
// kept.
template <class Out, class In>
std::vector<Out> mapAll(const std::vector<In>& wire, Out (*map)(const In&)) {
  std::vector<Out> out;
  out.reserve(wire.size());
  for (const In& record : wire) out.push_back(map(record));
  return out;
}

}  // namespace

VornPick pickFromWire(const V2ProfilePick& pick) {
  VornPick out;
  out.firestoreId = pick.firestoreId;
  out.userId = pick.userId;
  out.title = pick.title;
  out.description = pick.description;
  out.emoji = pick.emoji;
  out.category = pick.category;
  out.isPublic = pick.isPublic;
  out.isSealed = pick.isSealed;
  out.bookmarkIds = pick.bookmarkIds;
  for (const V2PickExternalItem& item : pick.externalItems) {
    // Filled by position: the values must stay in the declared order of PickExternalItem, as two
    // swapped strings could still compile.
    out.externalItems.push_back(PickExternalItem{item.itemId, item.source, item.externalId, item.title,
                                                 item.subtitle, item.thumbnailUrl, item.url, item.addedAt,
                                                 item.note});
  }
  out.itemCount = pick.itemCount;
  out.thumbnailUrl = pick.thumbnailUrl;
  out.createdAt = pick.createdAt;
  out.updatedAt = pick.updatedAt;
  out.shareId = pick.shareId;
  out.shareUrl = pick.shareUrl;
  out.viewCount = pick.viewCount;
  return out;
}

Plan planFromWire(const V2ProfilePlan& plan) {
  Plan out;
  out.firestoreId = plan.firestoreId;
  out.type = plan.type;
  out.title = plan.title;
  out.description = plan.description;
  out.sourceBookmarkIds = plan.sourceBookmarkIds;
  out.content.overview = plan.content.overview;
  out.content.tips = plan.content.tips;
  for (const V2PlanSection& section : plan.content.sections) {
    // The items start empty and are filled before the section is moved into the plan; converted
    // must not be read after that.
    PlanSection converted{section.sectionId, section.title, section.emoji, {}};
    for (const V2PlanItem& item : section.items)
      converted.items.push_back(PlanItem{item.itemId, item.title, item.description, item.bookmarkId});
    out.content.sections.push_back(std::move(converted));
  }
  out.thumbnailUrl = plan.thumbnailUrl;
  out.createdAt = plan.createdAt;
  out.shareId = plan.shareId;
  out.shareUrl = plan.shareUrl;
  return out;
}

QCoro::Task<std::vector<VornPick>> V2BookmarkProfileSource::picks(int limit) {
  const std::vector<V2ProfilePick> wire = co_await api_.picks(limit);
  co_return mapAll(wire, &pickFromWire);
}

QCoro::Task<std::vector<Plan>> V2BookmarkProfileSource::plans(int limit) {
  const std::vector<V2ProfilePlan> wire = co_await api_.plans(limit);
  co_return mapAll(wire, &planFromWire);
}

QCoro::Task<VornPick> V2BookmarkProfileSource::createPick(PickDraft draft) {
  // The draft is the coroutine's own copy, so its strings and ids can be moved out. The fourth
  // argument is left unset for every draft.
  const V2ProfilePick created =
      co_await api_.createPick(std::move(draft.title), std::move(draft.description), std::move(draft.emoji),
                               std::nullopt, draft.isPublic, draft.isSealed, std::move(draft.bookmarkIds));
  co_return pickFromWire(created);
}

QCoro::Task<QString> V2BookmarkMediaUploader::upload(QByteArray data, QString contentType,
                                                     MediaUploadRole role, std::optional<qint64> durationMs) {
  co_return co_await api_.upload(std::move(data), contentType, wireRole(role), durationMs);
}

QCoro::Task<V2BookmarkPreviewDTO> V2BookmarkMediaUploader::createMediaBookmark(
    MediaBookmarkDescriptor descriptor, QString mediaObjectID) {
  // Also filled by position, in the order the wire descriptor declares its fields.
  V2MediaUploadAPI::BookmarkDescriptor wire{
      descriptor.title, descriptor.sourcePlatform, descriptor.previewText,    descriptor.category,
      descriptor.type,  descriptor.mediaKind,      descriptor.contentTypeIcon};
  const V2CreateBookmarkResponseDTO created =
      co_await api_.createMediaBookmark(std::move(wire), mediaObjectID);
  // Only the bookmark part of the response is handed on.
  co_return created.bookmark;
}

QCoro::Task<void> V2BookmarkMediaUploader::deleteMedia(QString mediaObjectID) {
  co_await api_.deleteMedia(mediaObjectID);
}

}  // namespace mivo
