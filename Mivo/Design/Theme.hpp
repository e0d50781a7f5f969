// Theme: the design tokens as QML sees them: the colours of the current appearance, the
// font tokens, the outline widths of the current contrast, and the accessibility settings that
// every surface follows (increased contrast, reduced transparency, reduced motion). One
// instance per window, on the main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QVariantList>
#include "Data/QmlInstance.hpp"

#include "Design/DesignColors.hpp"

namespace mivo {

class Theme : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY appearanceChanged)
  Q_PROPERTY(
      bool increasedContrast READ increasedContrast WRITE setIncreasedContrast NOTIFY appearanceChanged)
  Q_PROPERTY(
      bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY appearanceChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY appearanceChanged)

  Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
  Q_PROPERTY(QColor textBackground READ textBackground NOTIFY appearanceChanged)
  Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY appearanceChanged)
  Q_PROPERTY(QColor separator READ separator NOTIFY appearanceChanged)
  Q_PROPERTY(QColor grid READ grid NOTIFY appearanceChanged)
  Q_PROPERTY(QColor shadow READ shadow NOTIFY appearanceChanged)
  Q_PROPERTY(QColor label READ label NOTIFY appearanceChanged)
  Q_PROPERTY(QColor secondaryLabel READ secondaryLabel NOTIFY appearanceChanged)
  Q_PROPERTY(QColor tertiaryLabel READ tertiaryLabel NOTIFY appearanceChanged)
  Q_PROPERTY(QColor quaternaryLabel READ quaternaryLabel NOTIFY appearanceChanged)
  Q_PROPERTY(QColor unemphasizedSelectedTextBackground READ unemphasizedSelectedTextBackground NOTIFY
                 appearanceChanged)
  Q_PROPERTY(QColor unemphasizedSelectedContentBackground READ unemphasizedSelectedContentBackground NOTIFY
                 appearanceChanged)
  Q_PROPERTY(QColor systemBlue READ systemBlue NOTIFY appearanceChanged)
  Q_PROPERTY(QColor systemGreen READ systemGreen NOTIFY appearanceChanged)
  Q_PROPERTY(QColor systemOrange READ systemOrange NOTIFY appearanceChanged)
  Q_PROPERTY(QColor systemRed READ systemRed NOTIFY appearanceChanged)
  Q_PROPERTY(QColor systemPink READ systemPink CONSTANT)
  Q_PROPERTY(QColor systemPurple READ systemPurple CONSTANT)
  Q_PROPERTY(QColor systemTeal READ systemTeal CONSTANT)
  // Text and marks drawn on the accent or on a tint.
  Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
  // The canvas's stroke colours, each {hex, name}, in the palette's order.
  Q_PROPERTY(QVariantList canvasStrokeColors READ canvasStrokeColors CONSTANT)
  // Marks and text drawn over pictures, video and the night sky, and the scrim under them: white
  // and black in either appearance (with an alpha through withAlpha()).
  Q_PROPERTY(QColor overlayForeground READ overlayForeground CONSTANT)
  Q_PROPERTY(QColor scrim READ scrim CONSTANT)
  // What a scannable code is drawn on: white in either appearance.
  Q_PROPERTY(QColor codeBackground READ codeBackground CONSTANT)
  // The night sky behind sign-in and onboarding, in either appearance.
  Q_PROPERTY(QColor nightNavy READ nightNavy CONSTANT)
  // The placeholder gradient behind a picture that has not loaded.
  Q_PROPERTY(QColor thumbnailTop READ thumbnailTop NOTIFY appearanceChanged)
  Q_PROPERTY(QColor thumbnailBottom READ thumbnailBottom NOTIFY appearanceChanged)
  // The background behind a page of cards (the detail page).
  Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY appearanceChanged)
  // A picture's place while it loads, its placeholder symbol and its hairline outline.
  Q_PROPERTY(QColor imagePlaceholder READ imagePlaceholder CONSTANT)
  Q_PROPERTY(QColor imagePlaceholderSymbol READ imagePlaceholderSymbol CONSTANT)
  Q_PROPERTY(QColor imageOutline READ imageOutline CONSTANT)
  // The product's accent as its mark and the sign-in sky draw it, in either appearance.
  Q_PROPERTY(QColor brandAccent READ brandAccent CONSTANT)
  // The sign-in provider's own colour on its button.
  Q_PROPERTY(QColor signInProviderBlue READ signInProviderBlue CONSTANT)
  // The music services' own colours on their icon tiles.
  Q_PROPERTY(QColor spotifyBrand READ spotifyBrand CONSTANT)
  Q_PROPERTY(QColor appleMusicBrand READ appleMusicBrand CONSTANT)
  // The voice command panel: its gradient's five stops (the listening border, the success badge,
  // the Run button's tint), its listening glow and the link blue of its cards.
  Q_PROPERTY(QVariantList voiceGradient READ voiceGradient CONSTANT)
  Q_PROPERTY(QColor voiceGlow READ voiceGlow CONSTANT)
  Q_PROPERTY(QColor linkBlue READ linkBlue NOTIFY appearanceChanged)
  // The sidebar column's background.
  Q_PROPERTY(QColor sidebarBackground READ sidebarBackground NOTIFY appearanceChanged)
  // Hairlines and outlines: separator 0.5 pt, or grid 1 pt under increased contrast; never thinner
  // than a pixel of the coarsest screen, where a thinner line may miss every pixel of an edge.
  Q_PROPERTY(QColor outline READ outline NOTIFY appearanceChanged)
  Q_PROPERTY(qreal outlineWidth READ outlineWidth NOTIFY appearanceChanged)
  Q_PROPERTY(qreal ringWidth READ ringWidth NOTIFY appearanceChanged)

  Q_PROPERTY(QFont display READ display CONSTANT)
  Q_PROPERTY(QFont title READ title CONSTANT)
  Q_PROPERTY(QFont title2 READ title2 CONSTANT)
  Q_PROPERTY(QFont headline READ headline CONSTANT)
  Q_PROPERTY(QFont subheadline READ subheadline CONSTANT)
  Q_PROPERTY(QFont bodyLarge READ bodyLarge CONSTANT)
  Q_PROPERTY(QFont bodyStrong READ bodyStrong CONSTANT)
  Q_PROPERTY(QFont body READ body CONSTANT)
  Q_PROPERTY(QFont callout READ callout CONSTANT)
  Q_PROPERTY(QFont footnote READ footnote CONSTANT)
  Q_PROPERTY(QFont caption READ caption CONSTANT)
  Q_PROPERTY(QFont caption2 READ caption2 CONSTANT)
  Q_PROPERTY(QFont mono READ mono CONSTANT)
  Q_PROPERTY(QFont monoSmall READ monoSmall CONSTANT)
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

 public:
  // Starts in the dark or the light appearance.
  explicit Theme(bool dark, QObject* parent = nullptr);
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static Theme* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<Theme>(engine); }

  bool dark() const { return appearance_ == Appearance::dark; }
  void setDark(bool dark);
  bool increasedContrast() const { return increasedContrast_; }
  void setIncreasedContrast(bool on);
  bool reduceTransparency() const { return reduceTransparency_; }
  void setReduceTransparency(bool on);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on);

  QColor accent() const { return mivoAccent(appearance_); }
  QColor textBackground() const { return colors().textBackground; }
  QColor controlBackground() const { return colors().controlBackground; }
  QColor separator() const { return colors().separator; }
  QColor grid() const { return colors().grid; }
  QColor shadow() const { return colors().shadow; }
  QColor label() const { return colors().label; }
  QColor secondaryLabel() const { return colors().secondaryLabel; }
  QColor tertiaryLabel() const { return colors().tertiaryLabel; }
  QColor quaternaryLabel() const { return colors().quaternaryLabel; }
  QColor unemphasizedSelectedTextBackground() const { return colors().unemphasizedSelectedTextBackground; }
  QColor unemphasizedSelectedContentBackground() const {
    return colors().unemphasizedSelectedContentBackground;
  }
  QColor systemBlue() const { return colors().systemBlue; }
  QColor systemGreen() const { return colors().systemGreen; }
  QColor systemOrange() const { return colors().systemOrange; }
  QColor systemRed() const { return colors().systemRed; }
  static QColor systemPink() { return {0xFF, 0x2D, 0x55}; }
  static QColor systemPurple() { return mivo::systemPurple(); }
  static QColor systemTeal() { return {0x30, 0xB0, 0xC7}; }
  static QColor onAccent() { return Qt::white; }
  static QVariantList canvasStrokeColors();
  static QColor codeBackground() { return Qt::white; }
  static QColor overlayForeground() { return Qt::white; }
  static QColor scrim() { return Qt::black; }
  QColor pageBackground() const { return dark() ? QColor(0x28, 0x28, 0x28) : QColor(0xF5, 0xF5, 0xF4); }
  static QColor imagePlaceholder() { return {0xDC, 0xDC, 0xDC}; }
  static QColor imagePlaceholderSymbol() { return QColor::fromRgba(0x42000000); }
  static QColor imageOutline() { return QColor::fromRgba(0x1A000000); }
  static QColor brandAccent() { return {0x00, 0x64, 0xE0}; }
  static QColor signInProviderBlue() { return {0x42, 0x85, 0xF4}; }
  static QColor spotifyBrand() { return QColor::fromRgbF(0.11f, 0.73f, 0.33f); }
  static QColor appleMusicBrand() { return QColor::fromRgbF(0.98f, 0.18f, 0.28f); }
  static QColor nightNavy() { return {0x05, 0x0D, 0x38}; }
  static QVariantList voiceGradient() {
    return {QColor::fromRgbF(1.00f, 0.37f, 0.55f), QColor::fromRgbF(0.72f, 0.36f, 1.00f),
            QColor::fromRgbF(0.28f, 0.52f, 1.00f), QColor::fromRgbF(0.28f, 0.87f, 0.92f),
            QColor::fromRgbF(1.00f, 0.37f, 0.55f)};
  }
  static QColor voiceGlow() { return QColor::fromRgbF(0.55f, 0.42f, 1.00f); }
  QColor linkBlue() const {
    return dark() ? QColor::fromRgbF(0.32f, 0.60f, 1.00f) : QColor::fromRgbF(0.00f, 0.392f, 0.878f);
  }
  QColor thumbnailTop() const { return dark() ? QColor(0x2A, 0x2F, 0x3A) : QColor(0xEE, 0xF1, 0xF8); }
  QColor thumbnailBottom() const { return dark() ? QColor(0x23, 0x28, 0x34) : QColor(0xDF, 0xE5, 0xF2); }
  QColor sidebarBackground() const { return dark() ? QColor(0x26, 0x26, 0x28) : QColor(0xF4, 0xF4, 0xF6); }
  QColor outline() const { return increasedContrast_ ? colors().grid : colors().separator; }
  qreal outlineWidth() const { return outlineWidthFor(increasedContrast_, lowestScreenPixelRatio()); }
  qreal ringWidth() const { return increasedContrast_ ? 2.0 : 1.0; }

  static QFont display();
  static QFont title();
  static QFont title2();
  static QFont headline();
  static QFont subheadline();
  static QFont bodyLarge();
  static QFont bodyStrong();
  static QFont body();
  static QFont callout();
  static QFont footnote();
  static QFont caption();
  static QFont caption2();
  static QFont mono();
  static QFont monoSmall();
  static QString fontFamily();

  Q_INVOKABLE QColor color(const QString& hex) const { return colorFromHex(hex); }
  Q_INVOKABLE QString categorySymbolName(const QString& category) const;
  // A StatusTone; any other number is Neutral.
  Q_INVOKABLE QColor toneColor(int tone) const;
  // The named tints of resource cards and entity chips ("red", "orange", "purple", "gray",
  // "blue", "green"; anything else is the accent blue) in the current appearance.
  Q_INVOKABLE QColor tint(const QString& name) const;
  // The dot of a filter chip by its colour role ("accent", "green", "textBackground"; anything
  // else is the unemphasized selection).
  Q_INVOKABLE QColor chipDotColor(const QString& role) const;
  Q_INVOKABLE QString toneSymbolName(int tone) const;
  Q_INVOKABLE QString glyph(const QString& symbolName) const;
  // The stand-in glyph of a picture while it has no image, by its save's type symbol.
  Q_INVOKABLE QString placeholderGlyph(const QString& typeSymbolName) const;
  // A font of the interface family at a size and weight (Qt weight 100-900).
  Q_INVOKABLE QFont font(qreal pointSize, int weight = 400, bool monospaced = false) const;
  // The outline's width for the contrast on screens whose coarsest has `pixelRatio` device pixels
  // to a point: the designed width, or one device pixel where that is wider.
  static qreal outlineWidthFor(bool increasedContrast, qreal pixelRatio);
  // The lowest device pixel ratio of the screens (1 without any).
  static qreal lowestScreenPixelRatio();

  Q_INVOKABLE QColor withAlpha(const QColor& color, qreal alpha) const;
  // A count as every view writes it (Data/CountText.hpp): "100,000"; with the nouns, "1 save"
  // or "100,000 saves". A count that is not a whole number is cut towards zero.
  Q_INVOKABLE QString countText(double count) const;
  Q_INVOKABLE QString countedText(double count, const QString& singular, const QString& plural) const;

 Q_SIGNALS:
  void appearanceChanged();

 private:
  const SemanticColors& colors() const { return semanticColors(appearance_); }
  void update(bool& field, bool value);

  Appearance appearance_ = Appearance::light;
  bool increasedContrast_ = false;
  bool reduceTransparency_ = false;
  bool reduceMotion_ = false;
};

}  // namespace mivo
