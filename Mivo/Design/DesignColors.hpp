// Design colours: colours from hexadecimal text, the accent colour of each appearance, the
// semantic colours of the platform by role, the status tones and the category symbols. Pure
// functions; any thread may call.
#pragma once

#include "Design/CategorySymbols.hpp"
#include "Design/StatusTone.hpp"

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

// Purple, the same in either appearance.
inline QColor systemPurple() { return {0xAF, 0x52, 0xDE}; }

// The platform's semantic colours, resolved for one appearance.
struct SemanticColors {
  QColor textBackground, controlBackground, separator, grid, shadow;
  QColor label, secondaryLabel, tertiaryLabel, quaternaryLabel;
  QColor unemphasizedSelectedTextBackground, unemphasizedSelectedContentBackground;
  QColor systemBlue, systemGreen, systemOrange, systemRed;
};
const SemanticColors& semanticColors(Appearance appearance);

// The canvas's stroke and shape colours, in the palette's order; the first is the default.
struct CanvasStrokeColor {
  const char* hex;
  const char* name;
};
inline constexpr CanvasStrokeColor kCanvasStrokeColors[] = {{"#1F1F1F", "Black"},  {"#E5484D", "Red"},
                                                            {"#F76808", "Orange"}, {"#46A758", "Green"},
                                                            {"#1A56DB", "Blue"},   {"#9333EA", "Purple"}};
inline QString defaultCanvasStrokeHex() { return QString::fromLatin1(kCanvasStrokeColors[0].hex); }

QColor toneColor(StatusTone::Tone tone, Appearance appearance);
// A status's own symbol; the tones that are no status (accent, active, muted) show a dot.
QString toneSymbolName(StatusTone::Tone tone);

}  // namespace mivo
