// Design colours: colours from hexadecimal text, the accent colour of each appearance, the
// semantic colours of the platform by role, the status tones and the category symbols. Pure
// functions; any thread may call.
#pragma once

#include "Design/CategorySymbols.hpp"

#include <QColor>
#include <QString>
#include <QStringView>

namespace mivo {

enum class Appearance { light, dark };

// 3, 6 or 8 characters after trimming non-alphanumerics from both ends (RGB, RRGGBB,
// AARRGGBB); anything else is opaque black.
QColor colorFromHex(QStringView text);

// #0064E0 in light appearance, #5299FF in dark.
QColor mivoAccent(Appearance appearance);

// The platform's semantic colours, resolved for one appearance.
struct SemanticColors {
  QColor textBackground, controlBackground, separator, grid, shadow;
  QColor label, secondaryLabel, tertiaryLabel, quaternaryLabel;
  QColor unemphasizedSelectedTextBackground, unemphasizedSelectedContentBackground;
  QColor systemBlue, systemGreen, systemOrange, systemRed;
};
const SemanticColors& semanticColors(Appearance appearance);

enum class MivoStatusTone { neutral, info, success, warning, error };
QColor toneColor(MivoStatusTone tone, Appearance appearance);
QString toneSymbolName(MivoStatusTone tone);

}  // namespace mivo
