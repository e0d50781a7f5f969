/*
 * Builds the labels and values shown for picks and turns form entries into a draft, without
 * keeping state. canCreate() and draft() trim the title the same way, so a title accepted by the
 * first cannot become empty in the second. webAddress() decides which item addresses are usable.
 */
#include "Picks/PickTexts.hpp"

#include "Data/CountText.hpp"

#include <QDateTime>
#include <QLocale>
#include <QVariantMap>

namespace mivo::picks {

namespace {

// Covers tabs and Unicode space separators, including the no-break space, but not line breaks.
bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QVariantMap row(const QString& label, const QString& value) {
  return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

}  // namespace

QString countLine(qsizetype count) {
  return countedText(count, QStringLiteral("curated list"), QStringLiteral("curated lists"));
}

QString cardAccessibilityLabel(const VornPick& pick) {
  return pick.title + QStringLiteral(", ") +
         (pick.isPublic ? QStringLiteral("Public") : QStringLiteral("Private")) + QStringLiteral(", ") +
         countText(pick.itemCount) + QStringLiteral(" items");
}

const QStringList& suggestedEmojis() {
  // U+FE0F asks for the colour emoji form of characters that may otherwise be drawn as plain text
  // symbols.
  static const QStringList emojis{
      QStringLiteral("\U0001F3AC"),       QStringLiteral("\U0001F3B5"),       QStringLiteral("\U0001F4DA"),
      QStringLiteral("\U0001F37D\uFE0F"), QStringLiteral("\u2708\uFE0F"),     QStringLiteral("\U0001F3AE"),
      QStringLiteral("\U0001F4AA"),       QStringLiteral("\U0001F33F"),       QStringLiteral("\U0001F4A1"),
      QStringLiteral("\U0001F3A8"),       QStringLiteral("\U0001F4F7"),       QStringLiteral("\U0001F3E1"),
      QStringLiteral("\U0001F6D2"),       QStringLiteral("\U0001F399\uFE0F"), QStringLiteral("\u2B50"),
      QStringLiteral("\U0001F516")};
  return emojis;
}

QString defaultEmoji() { return QStringLiteral("\u2728"); }

// Trimming stops at a line break: a tab, "Trips", a space and a newline keep the last two. Text of
// spaces only leaves start equal to end and gives an empty string.
QString trimmedHorizontally(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isHorizontalSpace(text.at(start))) ++start;
  while (end > start && isHorizontalSpace(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

bool canCreate(const QString& title, const QString& emoji, bool isCreating) {
  return !trimmedHorizontally(title).isEmpty() && !emoji.isEmpty() && !isCreating;
}

PickDraft draft(const QString& title, const QString& description, const QString& emoji, bool isPublic,
                bool isSealed, bool selfHosted) {
  PickDraft out;
  out.title = trimmedHorizontally(title);
  if (!description.isEmpty()) out.description = trimmedHorizontally(description);
  out.emoji = emoji;
  // On a self-hosted service the draft is private whatever the form says.
  out.isPublic = isPublic && !selfHosted;
  out.isSealed = isSealed;
  return out;
}

QVariantList propertyRows(const VornPick& pick) {
  QVariantList rows{
      row(QStringLiteral("Items"), countText(pick.itemCount)),
      row(QStringLiteral("Visibility"), pick.isPublic ? QStringLiteral("Public") : QStringLiteral("Private")),
      row(QStringLiteral("Status"), pick.isSealed ? QStringLiteral("Sealed") : QStringLiteral("Open"))};
  if (pick.category && !pick.category->isEmpty())
    rows.push_back(row(QStringLiteral("Category"), *pick.category));
  if (pick.createdAt) {
    // createdAt is in seconds and may have a fraction: 1.5 becomes 1500 ms. The date is taken in
    // local time, so the day shown can differ between time zones.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*pick.createdAt * 1000.0));
    rows.push_back(
        row(QStringLiteral("Created"), QLocale().toString(at.date(), QStringLiteral("MMM d, yyyy"))));
  }
  return rows;
}

std::optional<QUrl> webAddress(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  // StrictMode refuses malformed text instead of repairing it, so surrounding white space is
  // removed first.
  QUrl url(text->trimmed(), QUrl::StrictMode);
  // "example.com/a" parses as a bare path without a host and is refused here.
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  // Other schemes, such as file, give no address, so PickDetail neither opens them nor shows them
  // as thumbnails.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return url;
}

}  // namespace mivo::picks
