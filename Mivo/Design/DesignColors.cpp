/*
 * Supplies the interface's colors and the symbols of status tones, from hexadecimal texts or from
 * fixed values. colorFromHex trims a text, reads it into one number and cuts the channels out by
 * the trimmed length. toneColor mostly picks from the palette that semanticColors keeps for each
 * appearance, while toneSymbolName depends on the tone alone. The palettes are static and handed
 * out by reference, so callers share them and need not copy.
 */
#include "Design/DesignColors.hpp"

#include <array>
#include <utility>

namespace mivo {
namespace {

bool isAlphanumeric(QChar c) { return c.isLetterOrNumber() || c.isMark(); }

// Cuts only at the ends, so "#1E90FF;" becomes "1E90FF". Letters that are not hexadecimal digits
// stay and count in the length that colorFromHex goes by.
QStringView trimmedToAlphanumerics(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && !isAlphanumeric(text[begin])) ++begin;
  while (end > begin && !isAlphanumeric(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The leading hexadecimal digits as a number; 0 when the text starts with anything else.
quint64 scanHex(QStringView text) {
  quint64 value = 0;
  for (const QChar c : text) {
    const int digit = hexDigit(c);
    if (digit < 0) break;
    // Each digit moves the earlier ones up four bits: "1E" gives 1, then 16 + 14 = 30. Beyond 16
    // digits the top bits fall out, which has no effect on colorFromHex, as it ignores the number
    // for such lengths.
    value = (value << 4) | static_cast<quint64>(digit);
  }
  return value;
}

}  // namespace

QColor colorFromHex(QStringView text) {
  const QStringView trimmed = trimmedToAlphanumerics(text);
  const quint64 v = scanHex(trimmed);
  // Opaque black is the result for a length other than 3, 6 or 8, the empty text included.
  int a = 255, r = 0, g = 0, b = 0;
  switch (trimmed.size()) {
    case 3:
      // One digit stands for two equal ones, and times 17 does that: 0xF becomes 255 and 8 becomes
      // 136, so "F80" is 255, 136, 0.
      r = static_cast<int>((v >> 8) & 0xF) * 17;
      g = static_cast<int>((v >> 4) & 0xF) * 17;
      b = static_cast<int>(v & 0xF) * 17;
      break;
    case 6:
      r = static_cast<int>((v >> 16) & 0xFF);
      g = static_cast<int>((v >> 8) & 0xFF);
      b = static_cast<int>(v & 0xFF);
      break;
    case 8:
      // Alpha comes first, not last: "80FF0000" is red at alpha 128.
      a = static_cast<int>((v >> 24) & 0xFF);
      r = static_cast<int>((v >> 16) & 0xFF);
      g = static_cast<int>((v >> 8) & 0xFF);
      b = static_cast<int>(v & 0xFF);
      break;
    default:
      break;
  }
  return QColor::fromRgb(r, g, b, a);
}

QColor mivoAccent(Appearance appearance) {
  return appearance == Appearance::dark ? QColor::fromRgbF(0.32f, 0.6f, 1.0f, 1.0f)
                                        : QColor::fromRgbF(0.0f, 0.392f, 0.878f, 1.0f);
}

const SemanticColors& semanticColors(Appearance appearance) {
  // The values are matched to the members of SemanticColors by position, so both palettes must
  // follow its declaration order. A fourth number is alpha out of 255: 217 is about 85 percent.
  static const SemanticColors light{QColor(255, 255, 255), QColor(255, 255, 255), QColor(0, 0, 0, 26),
                                    QColor(204, 204, 204), QColor(0, 0, 0),       QColor(0, 0, 0, 217),
                                    QColor(0, 0, 0, 128),  QColor(0, 0, 0, 66),   QColor(0, 0, 0, 26),
                                    QColor(220, 220, 220), QColor(220, 220, 220), QColor(0, 122, 255),
                                    QColor(40, 205, 65),   QColor(255, 149, 0),   QColor(255, 59, 48)};
  static const SemanticColors dark{
      QColor(30, 30, 30),         QColor(30, 30, 30),        QColor(255, 255, 255, 26),
      QColor(26, 26, 26),         QColor(0, 0, 0),           QColor(255, 255, 255, 217),
      QColor(255, 255, 255, 140), QColor(255, 255, 255, 64), QColor(255, 255, 255, 26),
      QColor(70, 70, 70),         QColor(70, 70, 70),        QColor(10, 132, 255),
      QColor(50, 215, 75),        QColor(255, 159, 10),      QColor(255, 105, 97)};
  return appearance == Appearance::dark ? dark : light;
}

QColor toneColor(StatusTone::Tone tone, Appearance appearance) {
  const SemanticColors& colors = semanticColors(appearance);
  switch (tone) {
    case StatusTone::Neutral:
      return colors.secondaryLabel;
    case StatusTone::Info:
      return colors.systemBlue;
    case StatusTone::Success:
      return colors.systemGreen;
    case StatusTone::Warning:
      return colors.systemOrange;
    case StatusTone::Error:
      return colors.systemRed;
    case StatusTone::Accent:
      return mivoAccent(appearance);
    case StatusTone::Active:
      // Takes no appearance, so this tone looks the same in light and dark.
      return systemPurple();
    case StatusTone::Muted:
      return colors.tertiaryLabel;
  }
  // Reached only by a value outside the listed tones, for instance one cast from an integer.
  return colors.secondaryLabel;
}

QString toneSymbolName(StatusTone::Tone tone) {
  switch (tone) {
    case StatusTone::Info:
      return QStringLiteral("info.circle.fill");
    case StatusTone::Success:
      return QStringLiteral("checkmark.circle.fill");
    case StatusTone::Warning:
      return QStringLiteral("exclamationmark.triangle.fill");
    case StatusTone::Error:
      return QStringLiteral("xmark.octagon.fill");
    // Listed by name instead of under a default, so that a compiler can warn when a new tone is
    // not handled. These four share the plain circle and differ by color only.
    case StatusTone::Neutral:
    case StatusTone::Accent:
    case StatusTone::Active:
    case StatusTone::Muted:
      break;
  }
  return QStringLiteral("circle");
}

}  // namespace mivo
