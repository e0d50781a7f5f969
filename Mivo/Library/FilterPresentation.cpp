/*
 * Maps category and platform names to what the filter panel and chips draw. Platform lookups
 * lowercase the name and search constant hashes; a platform without a symbol falls back to "link",
 * while a missing logo or brand colour comes back as none for the caller to handle. Brand colours
 * are kept as hex text and go through colorFromHex at each call. The tables are function-local
 * statics, built once on first use and never changed, which is what lets these functions run on
 * any thread.
 */
#include "Library/FilterPresentation.hpp"

#include <QHash>

#include "Design/CategorySymbols.hpp"

namespace mivo {
namespace {

// Only the name is lowercased, not the table, so a key with a capital letter would never be found.
QString lookup(const QHash<QString, QString>& table, const QString& name, const QString& fallback) {
  return table.value(name.toLower(), fallback);
}

}  // namespace

const QStringList& fixedCategoryNames() {
  static const QStringList kNames{
      QStringLiteral("Entertainment"), QStringLiteral("Tutorial"),   QStringLiteral("Recipe"),
      QStringLiteral("Inspiration"),   QStringLiteral("DIY"),        QStringLiteral("News"),
      QStringLiteral("Business"),      QStringLiteral("Travel"),     QStringLiteral("Food"),
      QStringLiteral("Fitness"),       QStringLiteral("Technology"), QStringLiteral("Other")};
  return kNames;
}

QString filterCategorySymbolName(const QString& category) { return categoryFilterSymbolName(category); }

QString filterPlatformSymbolName(const QString& platform) {
  static const QHash<QString, QString> kTable{
      {QStringLiteral("youtube"), QStringLiteral("play.fill")},
      {QStringLiteral("instagram"), QStringLiteral("camera")},
      {QStringLiteral("tiktok"), QStringLiteral("music.note")},
      {QStringLiteral("twitter"), QStringLiteral("xmark")},
      {QStringLiteral("facebook"), QStringLiteral("f.circle.fill")},
      {QStringLiteral("linkedin"), QStringLiteral("inset.filled.rectangle")},
      {QStringLiteral("spotify"), QStringLiteral("music.note.list")},
      {QStringLiteral("reddit"), QStringLiteral("bubble.left.and.bubble.right")}};
  return lookup(kTable, platform, QStringLiteral("link"));
}

std::optional<QString> filterPlatformLogoAssetName(const QString& platform) {
  static const QHash<QString, QString> kTable{
      {QStringLiteral("youtube"), QStringLiteral("social-youtube")},
      {QStringLiteral("instagram"), QStringLiteral("social-instagram")},
      {QStringLiteral("tiktok"), QStringLiteral("social-tiktok")},
      {QStringLiteral("twitter"), QStringLiteral("social-x")},
      {QStringLiteral("x"), QStringLiteral("social-x")},
      {QStringLiteral("facebook"), QStringLiteral("social-facebook")},
      {QStringLiteral("linkedin"), QStringLiteral("social-linkedin")},
      {QStringLiteral("spotify"), QStringLiteral("social-spotify")},
      {QStringLiteral("reddit"), QStringLiteral("social-reddit")}};
  // Searching with constFind instead of value() keeps "not listed" apart from a listed name, so a
  // miss becomes none and not an empty asset name.
  const auto found = kTable.constFind(platform.toLower());
  if (found == kTable.cend()) return std::nullopt;
  return *found;
}

// A platform can have a logo and still no colour: "twitter" is not listed here, so it yields none
// and is drawn in the label colour.
std::optional<QColor> filterPlatformBrandColor(const QString& platform) {
  static const QHash<QString, QString> kTable{{QStringLiteral("youtube"), QStringLiteral("FF0000")},
                                              {QStringLiteral("instagram"), QStringLiteral("C13584")},
                                              {QStringLiteral("tiktok"), QStringLiteral("00F2EA")},
                                              {QStringLiteral("facebook"), QStringLiteral("1877F2")},
                                              {QStringLiteral("linkedin"), QStringLiteral("0A66C2")},
                                              {QStringLiteral("spotify"), QStringLiteral("1DB954")},
                                              {QStringLiteral("reddit"), QStringLiteral("FF4500")}};
  const auto found = kTable.constFind(platform.toLower());
  if (found == kTable.cend()) return std::nullopt;
  return colorFromHex(*found);
}

ChipColorRole categoryChipColor(const QString& category) {
  const QString key = category.toLower();
  if (key == QLatin1String("entertainment") || key == QLatin1String("food") || key == QLatin1String("recipe"))
    return ChipColorRole::accent;
  if (key == QLatin1String("tutorial") || key == QLatin1String("technology") ||
      key == QLatin1String("business"))
    return ChipColorRole::green;
  if (key == QLatin1String("inspiration") || key == QLatin1String("fitness") || key == QLatin1String("diy"))
    return ChipColorRole::textBackground;
  // Names without a role of their own, such as "News", "Travel", "Other" or one outside the fixed
  // list, end here.
  return ChipColorRole::unemphasizedSelection;
}

QColor colorFromHex(const QString& hex) {
  QString digits;
  for (QChar c : hex) {
    // Drops "#" and separators, so "#1877F2" becomes "1877F2". Letters beyond F are kept and make
    // the parse below fail.
    if (c.isLetterOrNumber()) digits.append(c);
  }
  bool ok = false;
  const uint value = digits.toUInt(&ok, 16);
  // Empty text, a digit that is not hexadecimal and a value over 32 bits all fail to parse and
  // give opaque black.
  if (!ok) return QColor(0, 0, 0);
  // The form is chosen by the count of digits, not by the value, so leading zeros count: "00F2EA"
  // is six digits and gives 0, 242, 234.
  switch (digits.size()) {
    case 8:
      // Alpha is the top byte of the text but the last argument of QColor: "80FF0000" gives red
      // 255 with alpha 128.
      return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                    static_cast<int>(value & 0xFF), static_cast<int>((value >> 24) & 0xFF));
    case 6:
      return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                    static_cast<int>(value & 0xFF));
    case 3:
      // Multiplying by 17 repeats a hex digit (0x8 * 17 = 136 = 0x88), so "F80" gives 255, 136, 0,
      // the same as "FF8800".
      return QColor(static_cast<int>(((value >> 8) & 0xF) * 17), static_cast<int>(((value >> 4) & 0xF) * 17),
                    static_cast<int>((value & 0xF) * 17));
    default:
      return QColor(0, 0, 0);
  }
}

}  // namespace mivo
