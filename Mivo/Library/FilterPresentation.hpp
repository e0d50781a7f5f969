// How the filter panel and the active-filter chips draw categories and platforms: the fixed
// category names, system symbol names, logo image names and colours. A colour of none means the
// label colour of the current appearance. Pure functions; any thread.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace mivo {

// The twelve categories the filter panel offers, in order.
const QStringList& fixedCategoryNames();

QString filterCategorySymbolName(const QString& category);
QString filterPlatformSymbolName(const QString& platform);
std::optional<QString> filterPlatformLogoAssetName(const QString& platform);
std::optional<QColor> filterPlatformBrandColor(const QString& platform);

// The dot colour of an active category chip, as a role of the design system.
enum class ChipColorRole { accent, green, textBackground, unemphasizedSelection };
ChipColorRole categoryChipColor(const QString& category);

// 8 digits AARRGGBB, 6 RRGGBB, 3 RGB (each doubled) after dropping every character that is not a
// letter or digit; anything else black.
QColor colorFromHex(const QString& hex);

}  // namespace mivo
