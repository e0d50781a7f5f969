/*
 * Supplies QML with fonts, colours, symbols, outline widths and count texts. Setters store a
 * changed value and then emit appearanceChanged, which also fires when a screen is added or
 * removed, since the outline width depends on the screens. Colours are looked up from the current
 * appearance on each call. Font tokens are built once through makeFont, which takes its family
 * from fontFamily() or monospacedFont(), both resolved a single time. Integers and doubles
 * arriving from QML are brought into range before they reach the free functions that do the work.
 */
#include "Design/Theme.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "Data/CountText.hpp"
#include "Design/SymbolGlyphs.hpp"

namespace mivo {
namespace {

// Muted is the last tone, with value 7, so 8 or -1 becomes Neutral. The check comes before the
// cast because QML can pass whatever integer it likes.
StatusTone::Tone toneAt(int index) {
  return index >= StatusTone::Neutral && index <= StatusTone::Muted ? static_cast<StatusTone::Tone>(index)
                                                                    : StatusTone::Neutral;
}

// The platform's fixed font where it is one (a platform without a theme answers its general
// font), else the desktop's "monospace", else the first installed fixed-pitch family; named by
// the family the fonts resolve it to, which rich text can name too.
QFont monospacedFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // QFontInfo describes the font actually matched, not the one asked for, so this catches a
  // "fixed" font that resolves to a proportional one.
  if (!QFontInfo(font).fixedPitch()) {
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
  }
  // Matches again, now with the "monospace" request. If no installed family is fixed-pitch either,
  // that request stays in place.
  if (!QFontInfo(font).fixedPitch()) {
    const QStringList families = QFontDatabase::families();
    const auto fixed = std::find_if(families.cbegin(), families.cend(), [](const QString& family) {
      return QFontDatabase::isFixedPitch(family);
    });
    if (fixed != families.cend()) font.setFamily(*fixed);
  }
  font.setFamily(QFontInfo(font).family());
  return font;
}

QFont makeFont(qreal size, int weight, bool monospaced) {
  // The fixed family is resolved once: the font database's answer holds for the process.
  static const QFont fixed = monospacedFont();
  // Copies the resolved font, so the size and weight set below do not touch the shared one.
  QFont font = monospaced ? fixed : QFont(Theme::fontFamily());
  font.setPixelSize(qRound(size));  // one interface point is one logical pixel
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace

Theme::Theme(bool dark, QObject* parent) : QObject(parent) {
  // The signal this may emit reaches nobody, as nothing can be connected to an object still under
  // construction.
  setDark(dark);
  // A screen coming or going may change the coarsest one, and with it the outline's width.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // The signal is forwarded straight to appearanceChanged, so bindings on the width are read
    // again although no field of the theme changed.
    connect(app, &QGuiApplication::screenAdded, this, &Theme::appearanceChanged);
    connect(app, &QGuiApplication::screenRemoved, this, &Theme::appearanceChanged);
  }
}

qreal Theme::outlineWidthFor(bool increasedContrast, qreal pixelRatio) {
  const qreal designed = increasedContrast ? 1.0 : 0.5;
  // 1 / pixelRatio is one device pixel in interface points, the thinnest line a screen can show
  // fully. A designed 0.5 stays 0.5 at ratio 2, becomes about 0.67 at 1.5 and 1.0 at 1. A ratio of
  // zero or less keeps the designed width and avoids the division.
  return pixelRatio > 0 ? std::max(designed, 1.0 / pixelRatio) : designed;
}

qreal Theme::lowestScreenPixelRatio() {
  // Zero marks that no screen has been seen yet. Screens at 2 and 1.25 give 1.25; without a GUI
  // application or a screen the answer is 1.0.
  qreal lowest = 0;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    for (const QScreen* screen : QGuiApplication::screens())
      lowest = lowest == 0 ? screen->devicePixelRatio() : std::min(lowest, screen->devicePixelRatio());
  return lowest > 0 ? lowest : 1.0;
}

void Theme::update(bool& field, bool value) {
  if (field == value) return;
  // Stored before the signal, so that a binding reading the flag in response sees the new value.
  field = value;
  Q_EMIT appearanceChanged();
}

void Theme::setDark(bool dark) {
  const Appearance next = dark ? Appearance::dark : Appearance::light;
  if (next == appearance_) return;
  appearance_ = next;
  Q_EMIT appearanceChanged();
}
void Theme::setIncreasedContrast(bool on) { update(increasedContrast_, on); }
void Theme::setReduceTransparency(bool on) { update(reduceTransparency_, on); }
void Theme::setReduceMotion(bool on) { update(reduceMotion_, on); }

QString Theme::fontFamily() {
  // Decided on the first call and kept for the process, so fonts the application bundles must be
  // registered earlier. "Inter" wins over "Inter Variable" when both are installed.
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
QFont Theme::display() {
  // Built on the first call, not at program load, because fonts need the application object.
  static const QFont f = makeFont(27, QFont::DemiBold, false);
  return f;
}
QFont Theme::title() {
  static const QFont f = makeFont(24, QFont::DemiBold, false);
  return f;
}
QFont Theme::title2() {
  static const QFont f = makeFont(20, QFont::DemiBold, false);
  return f;
}
QFont Theme::headline() {
  static const QFont f = makeFont(17, QFont::DemiBold, false);
  return f;
}
QFont Theme::subheadline() {
  static const QFont f = makeFont(15, QFont::Medium, false);
  return f;
}
QFont Theme::bodyLarge() {
  static const QFont f = makeFont(14, QFont::Normal, false);
  return f;
}
QFont Theme::bodyStrong() {
  static const QFont f = makeFont(13, QFont::DemiBold, false);
  return f;
}
QFont Theme::body() {
  static const QFont f = makeFont(13, QFont::Normal, false);
  return f;
}
QFont Theme::callout() {
  static const QFont f = makeFont(12, QFont::Normal, false);
  return f;
}
QFont Theme::footnote() {
  static const QFont f = makeFont(11, QFont::Normal, false);
  return f;
}
QFont Theme::caption() {
  static const QFont f = makeFont(11, QFont::Normal, false);
  return f;
}
QFont Theme::caption2() {
  static const QFont f = makeFont(10, QFont::Normal, false);
  return f;
}
QFont Theme::mono() {
  static const QFont f = makeFont(10, QFont::Medium, true);
  return f;
}
QFont Theme::monoSmall() {
  static const QFont f = makeFont(9, QFont::Medium, true);
  return f;
}

QString Theme::categorySymbolName(const QString& category) const {
  // Qualified to reach the free function; the bare name would be this member calling itself
  // without end.
  return mivo::categorySymbolName(category);
}
QString Theme::placeholderGlyph(const QString& typeSymbolName) const {
  return mivo::placeholderGlyph(typeSymbolName);
}

QColor Theme::tint(const QString& name) const {
  static const QHash<QString, std::pair<QColor, QColor>> tints = {
      {QStringLiteral("red"), {QColor(0xFF, 0x3B, 0x30), QColor(0xFF, 0x45, 0x3A)}},
      {QStringLiteral("orange"), {QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0x9F, 0x0A)}},
      {QStringLiteral("purple"), {QColor(0xAF, 0x52, 0xDE), QColor(0xBF, 0x5A, 0xF2)}},
      {QStringLiteral("gray"), {QColor(0x8E, 0x8E, 0x93), QColor(0x8E, 0x8E, 0x93)}},
      {QStringLiteral("blue"), {QColor(0x00, 0x7A, 0xFF), QColor(0x0A, 0x84, 0xFF)}},
      {QStringLiteral("green"), {QColor(0x34, 0xC7, 0x59), QColor(0x30, 0xD1, 0x58)}},
  };
  const auto found = tints.constFind(name);
  // Names match exactly, case included, so "Red" also ends here.
  if (found == tints.cend()) return dark() ? QColor(0x4C, 0x8D, 0xFF) : QColor(0x2F, 0x6B, 0xF5);
  return dark() ? found->second : found->first;
}

QColor Theme::chipDotColor(const QString& role) const {
  if (role == QLatin1String("accent")) return accent();
  if (role == QLatin1String("green")) return systemGreen();
  if (role == QLatin1String("textBackground")) return textBackground();
  // An unrecognised role falls through to this neutral fill.
  return unemphasizedSelectedContentBackground();
}

QColor Theme::toneColor(int tone) const { return mivo::toneColor(toneAt(tone), appearance_); }
QString Theme::toneSymbolName(int tone) const { return mivo::toneSymbolName(toneAt(tone)); }
QString Theme::glyph(const QString& symbolName) const { return symbolGlyph(symbolName); }

namespace {

// A count handed over by QML: cut towards zero; what is not a number (an unset property) is none.
qint64 wholeCount(double count) {
  constexpr double kLargest = 9.0e15;  // whole numbers a double holds exactly
  // The clamp precedes the cast because converting a double beyond the range of qint64 is
  // undefined. 1e300 becomes 9.0e15, whereas infinity and NaN become 0; 3.9 gives 3 and -3.9 gives
  // -3.
  return std::isfinite(count) ? static_cast<qint64>(std::clamp(count, -kLargest, kLargest)) : 0;
}

}  // namespace

QString Theme::countText(double count) const { return mivo::countText(wholeCount(count)); }

QString Theme::countedText(double count, const QString& singular, const QString& plural) const {
  return mivo::countedText(wholeCount(count), singular, plural);
}
QFont Theme::font(qreal pointSize, int weight, bool monospaced) const {
  return makeFont(pointSize, weight, monospaced);
}
QColor Theme::withAlpha(const QColor& color, qreal alpha) const {
  QColor result = color;
  // Fully opaque input simply takes the factor as its alpha, while an alpha of 0.5 with factor 0.5
  // ends near 0.25.
  result.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return result;
}

// Turns the constant array into a list of maps QML can read by key, keeping its order, so entry 0
// remains the default colour.
QVariantList Theme::canvasStrokeColors() {
  QVariantList colors;
  for (const CanvasStrokeColor& color : kCanvasStrokeColors) {
    colors.push_back(QVariantMap{{QStringLiteral("hex"), QString::fromLatin1(color.hex)},
                                 {QStringLiteral("name"), QString::fromLatin1(color.name)}});
  }
  return colors;
}

}  // namespace mivo
