// The design system's rules: colours from text, the accent per appearance, category symbols,
// toast timing, the value types of the window state, and the divider's bounds.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "Data/ToastManager.hpp"
#include "Design/DesignColors.hpp"
#include "Design/Theme.hpp"
#include "Library/LibraryTypes.hpp"
#include "MainWindow/MainWindowTypes.hpp"
#include "MainWindow/SplitResizeRules.hpp"

using namespace mivo;

namespace {

// `top` laid over the opaque `under` by its alpha.
QColor over(const QColor& top, const QColor& under) {
  const double a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                          float(top.greenF() * a + under.greenF() * (1 - a)),
                          float(top.blueF() * a + under.blueF() * (1 - a)));
}

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of text in `text` on the opaque `background`.
double contrast(const QColor& text, const QColor& background) {
  const double a = luminance(over(text, background));
  const double b = luminance(background);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace

class DesignSystemTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void colorFromHexText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("six digits") << "#1E90FF" << QColor(30, 144, 255);
    QTest::newRow("lower case, no hash") << "1e90ff" << QColor(30, 144, 255);
    QTest::newRow("eight digits") << "80FF0000" << QColor(255, 0, 0, 128);
    QTest::newRow("three digits") << "abc" << QColor(170, 187, 204);
    QTest::newRow("white short") << "#FFF" << QColor(255, 255, 255);
    QTest::newRow("trimmed ends") << " #fff " << QColor(255, 255, 255);
    QTest::newRow("five digits") << "12345" << QColor(0, 0, 0);
    QTest::newRow("empty") << "" << QColor(0, 0, 0);
    QTest::newRow("lone hash") << "#" << QColor(0, 0, 0);
    QTest::newRow("six letters that are not digits") << "GGGGGG" << QColor(0, 0, 0);
    QTest::newRow("inner spaces count") << "12 34 56" << QColor(0, 0, 18, 0);
  }
  void colorFromHexText() {
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    QCOMPARE(colorFromHex(text).rgba(), expected.rgba());
  }

  void accentFollowsTheAppearance() {
    QCOMPARE(mivoAccent(Appearance::dark).name(), QStringLiteral("#5299ff"));
    QCOMPARE(mivoAccent(Appearance::light).name(), QStringLiteral("#0064e0"));
    Theme theme{false};
    QSignalSpy spy(&theme, &Theme::appearanceChanged);
    theme.setDark(true);
    QCOMPARE(theme.accent(), mivoAccent(Appearance::dark));
    QCOMPARE(spy.count(), 1);
    theme.setIncreasedContrast(true);
    QCOMPARE(theme.outlineWidth(), 1.0);
    QCOMPARE(theme.outline(), theme.grid());
    QCOMPARE(theme.ringWidth(), 2.0);
  }

  // An outline is the designed width, but never narrower than one device pixel of the coarsest
  // screen: a half-pixel line on a screen of whole pixels misses every pixel of some edges.
  void outlinesAreAtLeastOneDevicePixel_data() {
    QTest::addColumn<bool>("increasedContrast");
    QTest::addColumn<qreal>("pixelRatio");
    QTest::addColumn<qreal>("width");
    QTest::newRow("standard, one pixel a point") << false << 1.0 << 1.0;
    QTest::newRow("standard, one and a half") << false << 1.5 << 1.0 / 1.5;
    QTest::newRow("standard, two pixels a point") << false << 2.0 << 0.5;
    QTest::newRow("standard, three pixels a point") << false << 3.0 << 0.5;
    QTest::newRow("increased contrast, one pixel a point") << true << 1.0 << 1.0;
    QTest::newRow("increased contrast, two pixels a point") << true << 2.0 << 1.0;
    QTest::newRow("no ratio known") << false << 0.0 << 0.5;
  }
  void outlinesAreAtLeastOneDevicePixel() {
    QFETCH(bool, increasedContrast);
    QFETCH(qreal, pixelRatio);
    QFETCH(qreal, width);
    QCOMPARE(Theme::outlineWidthFor(increasedContrast, pixelRatio), width);
  }

  // In the dark appearance the text colours of the settings page and the window read at least
  // 4.5:1 on the surfaces they sit on, and the sign-in error row's white text on its scrim over
  // the backdrop's lightest and darkest ends.
  void darkTextIsReadable() {
    Theme theme{true};
    const QList<std::pair<const char*, QColor>> surfaces = {{"textBackground", theme.textBackground()},
                                                            {"controlBackground", theme.controlBackground()},
                                                            {"pageBackground", theme.pageBackground()},
                                                            {"sidebarBackground", theme.sidebarBackground()}};
    for (const auto& [surfaceName, surface] : surfaces) {
      for (const auto& [textName, text] :
           {std::pair{"label", theme.label()}, {"secondaryLabel", theme.secondaryLabel()}}) {
        const double ratio = contrast(text, surface);
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3:1").arg(textName, surfaceName).arg(ratio)));
      }
    }
    // Red notes and status texts sit in the settings groups and on sheets' pages.
    for (const QColor& surface : {theme.controlBackground(), theme.textBackground(), theme.pageBackground()})
      QVERIFY2(contrast(theme.systemRed(), surface) >= 4.5, qPrintable(surface.name()));
    for (const QColor& backdrop : {Theme::nightNavy(), Theme::brandAccent()}) {
      const QColor row = over(theme.withAlpha(Theme::scrim(), 0.45), backdrop);
      QVERIFY2(contrast(Theme::overlayForeground(), row) >= 4.5, qPrintable(backdrop.name()));
    }
  }

  void categorySymbolsMatchExactly() {
    QCOMPARE(categorySymbolName(u"Food"), QStringLiteral("fork.knife"));
    QCOMPARE(categorySymbolName(u"food"), QStringLiteral("tag"));
    QCOMPARE(categorySymbolName(u"Foods"), QStringLiteral("tag"));
    QCOMPARE(categorySymbolName(u""), QStringLiteral("tag"));
    QCOMPARE(toneSymbolName(StatusTone::Neutral), QStringLiteral("circle"));
    QCOMPARE(toneSymbolName(StatusTone::Error), QStringLiteral("xmark.octagon.fill"));
  }

  // A newer toast replaces the older at once and cancels its pending dismissal.
  void newerToastRestartsTheTimer() {
    ToastManager toasts;
    toasts.show(ToastStyle::info, QStringLiteral("first"), 0.3);
    QTest::qWait(150);  // half the first toast's time
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    toasts.show(ToastStyle::warning, QStringLiteral("second"), 0.3);
    QCOMPARE(toasts.message(), QStringLiteral("second"));
    QCOMPARE(toasts.accessibilityLabel(), QStringLiteral("Warning: second"));
    QTest::qWait(200);  // past the first toast's deadline
    // Checked against the time that really passed, so a slow machine checks less, never wrongly.
    if (sinceSecond.elapsed() < 280) QVERIFY(toasts.hasToast());
    QTRY_VERIFY(!toasts.hasToast());
  }

  void dismissCancelsThePendingClear() {
    ToastManager toasts;
    toasts.show(ToastStyle::error, QStringLiteral("gone"), 0.1);
    toasts.dismiss();
    QVERIFY(!toasts.hasToast());
    QElapsedTimer sinceKept;
    sinceKept.start();
    toasts.show(ToastStyle::success, QStringLiteral("kept"), 0.4);
    QTest::qWait(200);  // the dismissed toast's timer would have fired here
    if (sinceKept.elapsed() < 380) QCOMPARE(toasts.message(), QStringLiteral("kept"));  // as above
  }

  void zeroDurationClearsOnTheNextTurn() {
    ToastManager toasts;
    QSignalSpy spy(&toasts, &ToastManager::currentToastChanged);
    toasts.show(ToastStyle::info, QStringLiteral("blink"), -1);
    QVERIFY(toasts.hasToast());
    QTRY_VERIFY(!toasts.hasToast());
    QCOMPARE(spy.count(), 2);
  }

  void sidebarItemsCompareByCaseAndPayload() {
    using K = SidebarItem::Kind;
    QVERIFY(SidebarItem::with(K::note, "a") == SidebarItem::with(K::note, "a"));
    QVERIFY(!(SidebarItem::with(K::note, "a") == SidebarItem::with(K::canvas, "a")));
    QVERIFY(!(SidebarItem::with(K::note, "a") == SidebarItem::with(K::note, "b")));
    QSet<SidebarItem> items{SidebarItem::with(K::tag, "x"), SidebarItem::with(K::category, "x")};
    QCOMPARE(items.size(), 2);
    QCOMPARE(SidebarItem::fromKey(QStringLiteral("note:abc")), SidebarItem::with(K::note, "abc"));
    QCOMPARE(SidebarItem::fromKey(QStringLiteral("home")), SidebarItem::plain(K::home));
    QVERIFY(!SidebarItem::fromKey(QStringLiteral("home:x")));
    QVERIFY(!SidebarItem::fromKey(QStringLiteral("note")));
  }

  void rawValuesAreExact() {
    QCOMPARE(bookmarkSortFromRawValue(QStringLiteral("Name")), BookmarkSort::title);
    QVERIFY(!bookmarkSortFromRawValue(QStringLiteral("Title")));
    QVERIFY(!bookmarkSortFromRawValue(QStringLiteral("name")));
    QVERIFY(!viewModeFromRawValue(QStringLiteral("List")));
    QCOMPARE(viewModeFromRawValue(QStringLiteral("grid")), ViewMode::grid);
  }

  void paneJson() {
    const Pane pane = Pane::make(Pane::Kind::askMivo, std::nullopt);
    const QJsonObject json = pane.toJson();
    QVERIFY(!json.contains(QStringLiteral("targetId")));
    QCOMPARE(Pane::fromJson(json), pane);
    QJsonObject withNull = json;
    withNull.insert(QStringLiteral("targetId"), QJsonValue::Null);
    QCOMPARE(Pane::fromJson(withNull)->targetId, std::nullopt);
    QJsonObject chat = json;
    chat.insert(QStringLiteral("kind"), QStringLiteral("chat"));
    QVERIFY(!Pane::fromJson(chat));
    QVERIFY(!Pane::fromJson(QJsonObject{{QStringLiteral("kind"), QStringLiteral("note")}}));
  }

  void dividerStaysWithinItsBounds() {
    QCOMPARE(SplitResizeRules::dragged(0.5, 100, 1000), 0.6);
    QCOMPARE(SplitResizeRules::dragged(0.5, 5000, 1000), 0.75);
    QCOMPARE(SplitResizeRules::dragged(0.5, -5000, 1000), 0.25);
    QCOMPARE(SplitResizeRules::dragged(0.4, 100, 0), 0.4);
    double value = 0.5;
    for (int i = 0; i < 20; ++i) value = SplitResizeRules::stepped(value, 1);
    QCOMPARE(value, 0.75);
    QCOMPARE(SplitResizeRules::accessibilityValue(0.375), QStringLiteral("38 percent left pane"));
    QCOMPARE(SplitResizeRules::accessibilityValue(0.5), QStringLiteral("50 percent left pane"));
  }
};

QTEST_MAIN(DesignSystemTest)
#include "DesignSystemTest.moc"
