// MivoTheme: the design tokens as QML sees them: the colours of the current appearance, the
// font tokens, the outline widths of the current contrast, and the accessibility settings that
// every surface follows (increased contrast, reduced transparency, reduced motion). One
// instance per window, on the main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include "Data/QmlInstance.hpp"

#include "Design/DesignColors.hpp"

namespace mivo {

// Properties that can change share one notify signal, so a single change makes QML read the
// colours, widths and flags again together. The font properties are CONSTANT: QML does not watch
// them, so they must not come to depend on the appearance or contrast. Nothing derived is stored;
// the getters work their answers out from the four private fields. A new property that follows one
// of those fields needs the same NOTIFY, or its bindings go stale.
class MivoTheme : public QObject {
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
  // Hairlines and outlines: separator 0.5 pt, or grid 1 pt under increased contrast.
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
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static MivoTheme* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<MivoTheme>(engine); }

  explicit MivoTheme(QObject* parent = nullptr);

  bool dark() const { return appearance_ == Appearance::dark; }
  // Setting the current value again emits nothing, so a caller may pass on the platform's setting
  // repeatedly without making bindings run.
  void setDark(bool dark);
  bool increasedContrast() const { return increasedContrast_; }
  void setIncreasedContrast(bool on);
  bool reduceTransparency() const { return reduceTransparency_; }
  void setReduceTransparency(bool on);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on);

  // Comes from mivoAccent and not from the semantic table, so it is separate from systemBlue.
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
  // Tests the same flag as outlineWidth, so a line drawn with both gets a colour and width that
  // belong together.
  QColor outline() const { return increasedContrast_ ? colors().grid : colors().separator; }
  qreal outlineWidth() const { return increasedContrast_ ? 1.0 : 0.5; }
  // Twice outlineWidth at either contrast: 1.0 against 0.5, and 2.0 against 1.0.
  qreal ringWidth() const { return increasedContrast_ ? 2.0 : 1.0; }

  // The font tokens are static, so C++ code can use them without a theme instance; they depend on
  // neither appearance nor contrast.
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

  // The result is the same in either appearance. "#1A56DB" loses its leading sign and is read as
  // RRGGBB; "#12" leaves two characters, which is no accepted length, and gives opaque black.
  Q_INVOKABLE QColor color(const QString& hex) const { return colorFromHex(hex); }
  Q_INVOKABLE QString categorySymbolName(const QString& category) const;
  // Tones by their order: neutral, info, success, warning, error.
  Q_INVOKABLE QColor toneColor(int tone) const;
  // Takes the same integer as toneColor, with the same fallback to neutral outside the range, so
  // colour and symbol agree for a bad index too.
  Q_INVOKABLE QString toneSymbolName(int tone) const;
  // A name without a glyph yields a small dot, so the caller needs no check of its own.
  Q_INVOKABLE QString glyph(const QString& symbolName) const;
  // A font of the interface family at a size and weight (Qt weight 100-900).
  Q_INVOKABLE QFont font(qreal pointSize, int weight = 400, bool monospaced = false) const;
  // Multiplies the colour's own alpha instead of replacing it, so a translucent colour such as a
  // separator never becomes more opaque for factors up to 1.
  Q_INVOKABLE QColor withAlpha(const QColor& color, qreal alpha) const;

 Q_SIGNALS:
  // Emitted after the changed field is stored. It does not say which setting changed, so a handler
  // that cares has to compare for itself.
  void appearanceChanged();

 private:
  // Picks the table on each call, so the colour getters follow appearance_ with no refresh step;
  // they copy the colour out of the reference.
  const SemanticColors& colors() const { return semanticColors(appearance_); }
  // Serves the three bool flags; the appearance is an enum and is handled in setDark.
  void update(bool& field, bool value);

  // Light is the starting point, so setDark(false) on a fresh theme emits nothing.
  Appearance appearance_ = Appearance::light;
  bool increasedContrast_ = false;
  // This flag and reduceMotion_ alter no colour or width in this class; they are held for the
  // surfaces to read, yet changing one still emits the shared signal.
  bool reduceTransparency_ = false;
  bool reduceMotion_ = false;
};

}  // namespace mivo
