// The texts a window draws squeezed: a label elided to fewer than a few characters, wrapped in a
// column narrower than its longest word or than a dozen characters of its font (where the text
// does not fit on one line), or given less height than one of its lines (a row's padding taller
// than the row). Read from what each shown label draws (Design's paintedText), as far
// as the clipping items around it show it. Main thread.
#pragma once

#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "App/tests/SceneGeometry.hpp"
#include "Design/ToolTipPlacement.hpp"

namespace mivo::testing {

inline constexpr int kFewCharacters = 5;      // an elided label keeps at least these
inline constexpr int kColumnCharacters = 12;  // a wrapped sentence's column holds at least these
inline constexpr qreal kLongWordCap = 120;    // a word longer than this may break inside a column

namespace squeezed {

inline QString plainText(const QQuickItem* item) {
  const QString text = item->property("text").toString();
  const int format = item->property("textFormat").toInt();
  // Text.PlainText is 0; rich and styled texts (and Text.AutoText that reads as markup) lose their tags.
  if (format == 0 || !text.contains(QLatin1Char('<'))) return text;
  static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
  return QString(text).remove(tags).replace(QLatin1String("&amp;"), QLatin1String("&"));
}

inline QString describe(const QQuickItem* item, const QString& text, const QString& what) {
  const QRectF at = sceneRect(item);
  return QStringLiteral("\"%1\" %2 (%3 wide at %4,%5)")
      .arg(text.left(40), what)
      .arg(item->width(), 0, 'f', 1)
      .arg(at.x(), 0, 'f', 0)
      .arg(at.y(), 0, 'f', 0);
}

// What is squeezed of one label; empty when nothing is.
inline QString squeezedLabel(const QQuickItem* item) {
  const QString text = plainText(item).simplified();
  if (text.isEmpty()) return {};
  const QFontMetricsF metrics(item->property("font").value<QFont>());
  const qreal width = item->width() + 0.5;
  const bool elides = item->property("elide").toInt() != Qt::ElideNone;
  if (elides && item->property("truncated").toBool() && text.size() > kFewCharacters &&
      width < metrics.horizontalAdvance(text.left(kFewCharacters) + QChar(0x2026)))
    return describe(item, text, QStringLiteral("elided below %1 characters").arg(kFewCharacters));
  const qreal lineHeight = std::min(item->property("contentHeight").toReal(), metrics.height());
  if (item->height() + 0.5 < lineHeight)
    return describe(item, text,
                    QStringLiteral("%1 high, below its line's height").arg(item->height(), 0, 'f', 1));
  if (item->property("wrapMode").toInt() == 0) return {};  // Text.NoWrap
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  qreal longest = 0;
  for (const QString& word : text.split(blanks, Qt::SkipEmptyParts))
    longest = std::max(longest, metrics.horizontalAdvance(word));
  if (width < std::min(longest, kLongWordCap))
    return describe(item, text, QStringLiteral("wrapped narrower than its longest word"));
  if (metrics.horizontalAdvance(text) > width && width < kColumnCharacters * metrics.averageCharWidth())
    return describe(item, text,
                    QStringLiteral("wrapped in a column of under %1 characters").arg(kColumnCharacters));
  return {};
}

inline void collect(QQuickItem* item, QRectF clip, QStringList& found) {
  if (!item->isVisible() || item->opacity() <= 0) return;
  if (item->clip()) clip = clip.intersected(sceneRect(item));
  if (clip.isEmpty()) return;
  if (item->inherits("QQuickText") && !QByteArray(item->metaObject()->className()).startsWith("MivoSymbol")) {
    const QRectF drawn = item->mapRectToScene(paintedText(item)).intersected(clip);
    if (drawn.width() > 1 && drawn.height() > 1)
      if (const QString squeeze = squeezedLabel(item); !squeeze.isEmpty()) found << squeeze;
  }
  for (QQuickItem* child : item->childItems()) collect(child, clip, found);
}

}  // namespace squeezed

// Every squeezed text the window shows, popups and sheets among them.
inline QStringList squeezedTexts(QQuickWindow* window) {
  QQuickItem* root = window->contentItem();
  while (root->parentItem()) root = root->parentItem();
  QStringList found;
  squeezed::collect(root, QRectF(0, 0, window->width(), window->height()), found);
  found.removeDuplicates();
  return found;
}

}  // namespace mivo::testing
