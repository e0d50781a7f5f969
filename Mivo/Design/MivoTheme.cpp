/*
 * Resolves the fonts and looks up the colours, tones and glyphs that QML reads from the theme. The
 * appearance and three accessibility flags change through setters that write the new value and
 * then emit the one shared signal, appearanceChanged, and stay silent when nothing changed. Colour
 * lookups consult the appearance on each call, so a binding that runs again after the signal gets
 * the new colour. Font tokens ignore that state: each is built by makeFont on first use and kept.
 */
#include "Design/MivoTheme.hpp"

#include <QFontDatabase>
#include <QHash>

#include "Design/SymbolGlyphs.hpp"

namespace mivo {
namespace {

// QML passes tones as plain integers, so the range is checked before the cast: -1, or one past
// error, becomes neutral instead of an enum value without a name.
MivoStatusTone toneAt(int index) {
  return index >= 0 && index <= static_cast<int>(MivoStatusTone::error) ? static_cast<MivoStatusTone>(index)
                                                                        : MivoStatusTone::neutral;
}

QFont makeFont(qreal size, int weight, bool monospaced) {
  QFont font =
      monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(MivoTheme::fontFamily());
  // Whole pixels only, so fractions round: 12.4 gives 12 and 12.5 gives 13.
  font.setPixelSize(qRound(size));  // one interface point is one logical pixel
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace

MivoTheme::MivoTheme(bool dark, QObject* parent) : QObject(parent) { setDark(dark); }

// The field is one of the three flags, passed by reference. It is written before the signal goes
// out, because handlers read it back through the getters.
void MivoTheme::update(bool& field, bool value) {
  if (field == value) return;
  field = value;
  Q_EMIT appearanceChanged();
}

void MivoTheme::setDark(bool dark) {
  // The appearance is stored as an enum, so this setter repeats the compare, store and emit steps
  // of update() instead of calling it.
  const Appearance next = dark ? Appearance::dark : Appearance::light;
  if (next == appearance_) return;
  appearance_ = next;
  Q_EMIT appearanceChanged();
}
void MivoTheme::setIncreasedContrast(bool on) { update(increasedContrast_, on); }
void MivoTheme::setReduceTransparency(bool on) { update(reduceTransparency_, on); }
void MivoTheme::setReduceMotion(bool on) { update(reduceMotion_, on); }

QString MivoTheme::fontFamily() {
  // The search runs once and its answer is kept, so a bundled font has to be registered before the
  // first call; one added later is not noticed.
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const QString& wanted : {QStringLiteral("Inter"), QStringLiteral("Inter Variable")}) {
      if (families.contains(wanted)) return wanted;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
}

// Font tokens: created once, on first use.
QFont MivoTheme::display() {
  // A local static waits for the first call, when the application object that the font database
  // needs can exist. Callers get a copy, so altering it leaves the token as it was.
  static const QFont f = makeFont(27, QFont::DemiBold, false);
  return f;
}
QFont MivoTheme::title() {
  static const QFont f = makeFont(24, QFont::DemiBold, false);
  return f;
}
QFont MivoTheme::title2() {
  static const QFont f = makeFont(20, QFont::DemiBold, false);
  return f;
}
QFont MivoTheme::headline() {
  static const QFont f = makeFont(17, QFont::DemiBold, false);
  return f;
}
QFont MivoTheme::subheadline() {
  static const QFont f = makeFont(15, QFont::Medium, false);
  return f;
}
QFont MivoTheme::bodyLarge() {
  static const QFont f = makeFont(14, QFont::Normal, false);
  return f;
}
QFont MivoTheme::bodyStrong() {
  static const QFont f = makeFont(13, QFont::DemiBold, false);
  return f;
}
QFont MivoTheme::body() {
  static const QFont f = makeFont(13, QFont::Normal, false);
  return f;
}
QFont MivoTheme::callout() {
  static const QFont f = makeFont(12, QFont::Normal, false);
  return f;
}
QFont MivoTheme::footnote() {
  static const QFont f = makeFont(11, QFont::Normal, false);
  return f;
}
QFont MivoTheme::caption() {
  static const QFont f = makeFont(11, QFont::Normal, false);
  return f;
}
QFont MivoTheme::caption2() {
  static const QFont f = makeFont(10, QFont::Normal, false);
  return f;
}
QFont MivoTheme::mono() {
  static const QFont f = makeFont(10, QFont::Medium, true);
  return f;
}
QFont MivoTheme::monoSmall() {
  static const QFont f = makeFont(9, QFont::Medium, true);
  return f;
}

QString MivoTheme::categorySymbolName(const QString& category) const {
  // The mivo:: prefix matters: without it the name would find this member and call itself.
  return mivo::categorySymbolName(category);
}
QString MivoTheme::placeholderGlyph(const QString& typeSymbolName) const {
  return mivo::placeholderGlyph(typeSymbolName);
}

QColor MivoTheme::tint(const QString& name) const {
  // Each pair holds the light colour first and the dark one second.
  static const QHash<QString, std::pair<QColor, QColor>> tints = {
      {QStringLiteral("red"), {QColor(0xFF, 0x3B, 0x30), QColor(0xFF, 0x45, 0x3A)}},
      {QStringLiteral("orange"), {QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0x9F, 0x0A)}},
      {QStringLiteral("purple"), {QColor(0xAF, 0x52, 0xDE), QColor(0xBF, 0x5A, 0xF2)}},
      {QStringLiteral("gray"), {QColor(0x8E, 0x8E, 0x93), QColor(0x8E, 0x8E, 0x93)}},
      {QStringLiteral("blue"), {QColor(0x00, 0x7A, 0xFF), QColor(0x0A, 0x84, 0xFF)}},
      {QStringLiteral("green"), {QColor(0x34, 0xC7, 0x59), QColor(0x30, 0xD1, 0x58)}},
  };
  const auto found = tints.constFind(name);
  // An unknown name, the empty one included, gets a blue of its own, distinct from the "blue"
  // entry.
  if (found == tints.cend()) return dark() ? QColor(0x4C, 0x8D, 0xFF) : QColor(0x2F, 0x6B, 0xF5);
  return dark() ? found->second : found->first;
}

QColor MivoTheme::chipDotColor(const QString& role) const {
  if (role == QLatin1String("accent")) return accent();
  if (role == QLatin1String("green")) return systemGreen();
  if (role == QLatin1String("textBackground")) return textBackground();
  return unemphasizedSelectedContentBackground();
}

QColor MivoTheme::toneColor(int tone) const { return mivo::toneColor(toneAt(tone), appearance_); }
QString MivoTheme::toneSymbolName(int tone) const { return mivo::toneSymbolName(toneAt(tone)); }
QString MivoTheme::glyph(const QString& symbolName) const { return symbolGlyph(symbolName); }
QFont MivoTheme::font(qreal pointSize, int weight, bool monospaced) const {
  return makeFont(pointSize, weight, monospaced);
}
QColor MivoTheme::withAlpha(const QColor& color, qreal alpha) const {
  QColor result = color;
  // Scales the alpha the colour already has: 0.5 applied to a half-transparent colour gives about
  // 0.25.
  result.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return result;
}

}  // namespace mivo
