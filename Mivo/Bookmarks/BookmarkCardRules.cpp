/*
 * Turns one save into the flat maps that the gallery card and the list row read. bookmarkCardData
 * and bookmarkRowData collect the results of the smaller rules and both finish with putBadge, so
 * the status keys are the same in either map. The current time comes in as an argument and no
 * clock is read here, so a caller can date a whole list from one moment.
 */
#include "Bookmarks/BookmarkCardRules.hpp"

#include "Data/EpochSeconds.hpp"
#include "Data/OptionalVariant.hpp"

#include <QDateTime>
#include <QStringList>
#include <cmath>

#include "Bookmarks/BookmarkDisplayRules.hpp"
#include "Bookmarks/BookmarkLinks.hpp"

namespace mivo {

namespace {

// Skips empty parts so that no stray separators are read out: "YouTube", "", "Failed" gives
// "YouTube, Failed".
QString joinedNonEmpty(const QStringList& parts) {
  QStringList kept;
  for (const QString& part : parts) {
    if (!part.isEmpty()) kept << part;
  }
  return kept.join(QStringLiteral(", "));
}

// Writes all four keys even without a badge, so a view never meets a missing one. The tone is then
// 0, which is why hasStatus has to be read first.
void putBadge(QVariantMap& data, const Bookmark& bookmark) {
  const auto badge = statusBadge(bookmark.status);
  data[QStringLiteral("hasStatus")] = badge.has_value();
  data[QStringLiteral("statusText")] = badge ? badge->text : QString();
  data[QStringLiteral("statusTone")] = badge ? static_cast<int>(badge->tone) : 0;
  data[QStringLiteral("statusIcon")] = badge ? badge->icon : QString();
}

}  // namespace

QString shortRelativeTimeText(double dateSeconds, double nowSeconds) {
  const double elapsed = nowSeconds - dateSeconds;
  // Written as a negated comparison so that a NaN time also gives "now", as a future date does;
  // elapsed < 60 would let NaN through to the table.
  if (!(elapsed >= 60)) return QStringLiteral("now");
  struct Unit {
    double below, size;
    const char* name;
  };
  // The rows must stay in ascending order, since the first limit above the elapsed time wins.
  // Limits are exclusive: 3599 s gives "59m" and 3600 s gives "1h". Ten days, 864000 s, pass the
  // day limit of 604800 and give 864000 / 604800 = 1.43, cut to "1w".
  static constexpr Unit kUnits[] = {{3600, 60, "m"},
                                    {86400, 3600, "h"},
                                    {604800, 86400, "d"},
                                    {2592000, 604800, "w"},
                                    {INFINITY, 2592000, "mo"}};
  for (const Unit& unit : kUnits) {
    if (elapsed < unit.below) {
      return QString::number(static_cast<qint64>(std::trunc(elapsed / unit.size))) + QLatin1String(unit.name);
    }
  }
  // Reached only when the elapsed time is infinite, because infinity is not below the last limit.
  return QStringLiteral("now");
}

std::optional<StatusBadge> statusBadge(const std::optional<QString>& status) {
  if (!status) return std::nullopt;
  if (*status == QLatin1String("failed"))
    return StatusBadge{"Failed", StatusTone::Error, "xmark.octagon.fill"};
  if (*status == QLatin1String("degraded"))
    return StatusBadge{"Needs review", StatusTone::Warning, "exclamationmark.triangle.fill"};
  if (*status == QLatin1String("pending") || *status == QLatin1String("processing"))
    return StatusBadge{"Processing", StatusTone::Info, "ellipsis.circle.fill"};
  if (*status == QLatin1String("queued")) return StatusBadge{"Queued", StatusTone::Neutral, "clock.fill"};
  // A status not named above shows no badge, so a new one stays invisible until it gets a case
  // here.
  return std::nullopt;
}

// Either source is enough. cardLayout asks this same question, so a media card has at least one of
// them to load.
bool cardHasThumbnail(const Bookmark& bookmark) {
  return bookmark.thumbnailMediaObjectId.has_value() || bookmark.thumbnailURL().has_value();
}

CardLayout cardLayout(const Bookmark& bookmark) {
  // Checked first, so a save still being processed keeps that layout even when it already has a
  // thumbnail; hasThumbnail in the card's map can then be true as well.
  if (bookmark.isProcessing()) return CardLayout::processing;
  return cardHasThumbnail(bookmark) ? CardLayout::media : CardLayout::text;
}

double cardMediaAspectRatio(const Bookmark& bookmark) {
  // The order matters: YouTube is decided before the type is looked at. For a card 300 wide, 4:3
  // gives a height of 225 and 0.75 gives 400.
  if (bookmark.isYouTube()) return 16.0 / 9.0;
  if (bookmark.isInstagramReel() || bookmark.type == QLatin1String("image")) return 0.75;
  return 4.0 / 3.0;
}

QString cardMetaLabel(const Bookmark& bookmark) {
  QString category = bookmark.category.value_or(QString());
  if (!category.isEmpty() && category != QLatin1String("Other")) return category;
  return bookmark.sourceName();
}

QString cardAccessibilityValue(const Bookmark& bookmark, bool isSelected) {
  // Uses the same badge text that putBadge shows, so the spoken and the visible status agree.
  const auto badge = statusBadge(bookmark.status);
  return joinedNonEmpty({bookmark.sourceName(), bookmark.category.value_or(QString()),
                         badge ? badge->text : QString(),
                         isSelected ? QStringLiteral("Selected") : QString()});
}

QString rowSourceLine(const Bookmark& bookmark) {
  QStringList parts{bookmark.sourceName()};
  if (bookmark.category && *bookmark.category != QLatin1String("Other")) parts << *bookmark.category;
  return parts.join(QStringLiteral(" \u00B7 "));
}

QString rowAccessibilityValue(const Bookmark& bookmark, bool isSelected, double nowSeconds) {
  const auto badge = statusBadge(bookmark.status);
  // Reads in the order source, age, status, selection, for example "YouTube, 3h, Failed,
  // Selected".
  return joinedNonEmpty({rowSourceLine(bookmark), shortRelativeTimeText(bookmark.createdAt, nowSeconds),
                         badge ? badge->text : QString(),
                         isSelected ? QStringLiteral("Selected") : QString()});
}

std::optional<QUrl> rowBrowserURL(const Bookmark& bookmark) { return webURL(bookmark.originalUrl); }

std::optional<QString> rowCopyableLink(const Bookmark& bookmark) {
  QString link = trimmedText(bookmark.originalUrl);
  if (link.isEmpty()) return std::nullopt;
  return link;
}

QVariantMap bookmarkCardData(const Bookmark& bookmark, double nowSeconds) {
  // Indexed by the number of the CardLayout value, so the names must keep the enum's order, and a
  // new layout needs its entry here.
  static const char* kLayouts[] = {"processing", "media", "text"};
  const auto thumbnail = bookmark.thumbnailURL();
  const auto preview = bookmark.previewText();
  // Kept in a variable because the preview is compared with it: a preview equal to the title is
  // sent as an empty string, so the card does not show the same text twice.
  const QString title = bookmark.displayTitle();
  QVariantMap data{
      {QStringLiteral("id"), bookmark.id()},
      {QStringLiteral("displayTitle"), title},
      {QStringLiteral("layout"), QLatin1String(kLayouts[static_cast<int>(cardLayout(bookmark))])},
      {QStringLiteral("aspectRatio"), cardMediaAspectRatio(bookmark)},
      {QStringLiteral("hasThumbnail"), cardHasThumbnail(bookmark)},
      {QStringLiteral("isYouTube"), bookmark.isYouTube()},
      {QStringLiteral("thumbnailMediaObjectId"), bookmark.thumbnailMediaObjectId.value_or(QString())},
      {QStringLiteral("thumbnailURL"), thumbnail ? *thumbnail : QUrl()},
      {QStringLiteral("typeIconName"), bookmark.typeIconName()},
      {QStringLiteral("categoryIconName"), bookmark.categoryIconName()},
      {QStringLiteral("metaLabel"), cardMetaLabel(bookmark)},
      {QStringLiteral("ageText"), shortRelativeTimeText(bookmark.createdAt, nowSeconds)},
      {QStringLiteral("previewText"), preview && *preview != title ? *preview : QString()},
      {QStringLiteral("accessibilityValue"), cardAccessibilityValue(bookmark, false)},
  };
  putBadge(data, bookmark);
  return data;
}

QVariantMap bookmarkRowData(const Bookmark& bookmark, double nowSeconds) {
  // Empty for a link that is not a web link, while copyableLink still carries its text, so the row
  // can offer copying without opening.
  const auto browser = rowBrowserURL(bookmark);
  const auto thumbnail = bookmark.thumbnailURL();
  QVariantMap data{
      {QStringLiteral("id"), bookmark.id()},
      {QStringLiteral("displayTitle"), bookmark.displayTitle()},
      {QStringLiteral("sourceLine"), rowSourceLine(bookmark)},
      {QStringLiteral("summary"), optionalVariant(bookmark.summary)},
      {QStringLiteral("ageText"), shortRelativeTimeText(bookmark.createdAt, nowSeconds)},
      {QStringLiteral("thumbnailMediaObjectId"), bookmark.thumbnailMediaObjectId.value_or(QString())},
      {QStringLiteral("thumbnailURL"), thumbnail ? *thumbnail : QUrl()},
      {QStringLiteral("typeIconName"), bookmark.typeIconName()},
      {QStringLiteral("browserURL"), browser ? *browser : QUrl()},
      {QStringLiteral("copyableLink"), rowCopyableLink(bookmark).value_or(QString())},
      {QStringLiteral("accessibilityValue"), rowAccessibilityValue(bookmark, false, nowSeconds)},
  };
  putBadge(data, bookmark);
  return data;
}

}  // namespace mivo
