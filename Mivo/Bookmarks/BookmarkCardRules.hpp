// The rules of the compact views of one save, the gallery card and the list row: the short age
// text, the status badge, the card's layout, picture shape and meta label, the row's source
// line and context-menu links, and the accessibility values of both. Pure functions of the save
// (and of the current time where an age is shown); any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

#include "Bookmarks/Bookmark.hpp"
#include "Design/StatusTone.hpp"

namespace mivo {

// "now" under 60 s (and for any future date), else the truncated count of minutes, hours, days,
// 7-day weeks or 30-day months followed by "m", "h", "d", "w" or "mo".
QString shortRelativeTimeText(double dateSeconds, double nowSeconds);

struct StatusBadge {
  QString text;
  StatusTone::Tone tone = StatusTone::Neutral;
  QString icon;
  bool operator==(const StatusBadge&) const = default;
};
// The badge of a save's processing status (exact, case-sensitive); none for other statuses.
std::optional<StatusBadge> statusBadge(const std::optional<QString>& status);

enum class CardLayout { processing, media, text };
CardLayout cardLayout(const Bookmark& bookmark);
bool cardHasThumbnail(const Bookmark& bookmark);
// Width over height of the card's picture area.
double cardMediaAspectRatio(const Bookmark& bookmark);
// The category unless it is empty or "Other", else the source name.
QString cardMetaLabel(const Bookmark& bookmark);
QString cardAccessibilityValue(const Bookmark& bookmark, bool isSelected);

// The source name and the category (unless "Other"), joined with " · ".
QString rowSourceLine(const Bookmark& bookmark);
QString rowAccessibilityValue(const Bookmark& bookmark, bool isSelected, double nowSeconds);
// The trimmed link when it is an http or https URL with a host.
std::optional<QUrl> rowBrowserURL(const Bookmark& bookmark);
// The trimmed link when it is not empty, whatever its scheme.
std::optional<QString> rowCopyableLink(const Bookmark& bookmark);

// What the card and the row show of a save, as QML reads it (keys listed in the .cpp); the
// selection is the host's and joins the accessibility value in the views.
QVariantMap bookmarkCardData(const Bookmark& bookmark, double nowSeconds);
QVariantMap bookmarkRowData(const Bookmark& bookmark, double nowSeconds);

}  // namespace mivo
