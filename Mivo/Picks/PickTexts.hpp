// The rules of the picks pages that are plain values: count texts, the card's spoken label, the
// create sheet's quick picks, when "Create Pick" is enabled and the request it sends, the
// detail's property rows, and which outside addresses may be opened. Any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <optional>

#include "Bookmarks/BookmarkServicePorts.hpp"
#include "Data/PickRecords.hpp"

namespace mivo::picks {

// "0 curated lists", "1 curated list", "2 curated lists".
QString countLine(qsizetype count);
// "<title>, Public|Private, <itemCount> items" ("items" for every count).
QString cardAccessibilityLabel(const VornPick& pick);
// The sixteen quick picks of the create sheet, in order; the sheet starts with "✨" instead.
const QStringList& suggestedEmojis();
QString defaultEmoji();
// Removes leading and trailing horizontal whitespace (spaces, tabs, Unicode space separators);
// line breaks stay.
QString trimmedHorizontally(const QString& text);
bool canCreate(const QString& title, const QString& emoji, bool isCreating);
// The request of the create sheet: the title trimmed, the description trimmed or absent when
// empty, the emoji as chosen, no saves; never public with the self-host backend.
PickDraft draft(const QString& title, const QString& description, const QString& emoji, bool isPublic,
                bool isSealed, bool selfHosted);
// The detail's property rows ({label, value}): Items, Visibility, Status, then Category and
// Created when present. `createdAt` is seconds since 1970.
QVariantList propertyRows(const VornPick& pick);
// An address the user may open from a pick: http or https with a host, else none.
std::optional<QUrl> webAddress(const std::optional<QString>& text);

}  // namespace mivo::picks
