// Saves built from the v2 API's own records: a feed, search or creation preview, and the full
// detail of one save. Both stored ids are the API record's id. Pure; any thread.
#pragma once

#include <QString>

#include "Bookmarks/Bookmark.hpp"
#include "Data/V2BookmarkRecords.hpp"

namespace mivo {

// The point in time of a preview without a readable date: 0001-01-01 00:00:00 UTC.
inline constexpr double kDistantPastEpochSeconds = -62135596800.0;

Bookmark bookmarkFromPreview(const V2BookmarkPreviewDTO& preview, const QString& ownerID);
// The preview's save, with caption, note, searchable text, transcript, takeaways, recipe,
// itinerary and resources from the detail. A detail part that does not read is left out.
Bookmark bookmarkFromDetail(const V2BookmarkDetailDTO& detail, const QString& ownerID);
// A save mapped from a list preview keeps what only its detail brought, from the save it
// replaces (`known`, the same save as listed before): caption, note, transcript, resources and
// the rare parts, and the searchable text and takeaways the preview lacks.
void keepDetailsOf(Bookmark& mapped, const Bookmark& known);

}  // namespace mivo
