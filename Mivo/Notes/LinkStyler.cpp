/*
 * Computes where each wiki link of a text block is drawn and applies the matching character
 * formats. layOut is the single source of that geometry: the highlighter paints from it,
 * restyleIfMoved compares two of its results to see whether a caret move matters, and linkAt
 * hit-tests against it, so clicks and drawing agree. It answers in document positions, while the
 * highlighter's setFormat wants positions within the block. The highlighter reads caret and
 * colours from the styler while it draws, so these must be stored before a restyle is asked for.
 */
#include "Notes/LinkStyler.hpp"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "Data/WikiLinks.hpp"

namespace mivo {

class LinkStyler::Highlighter : public QSyntaxHighlighter {
 public:
  // Not a child of the document: the styler alone owns it, whichever of the two goes first (the
  // highlighter keeps a guarded pointer to its document).
  Highlighter(LinkStyler& styler, QTextDocument* document)
      : QSyntaxHighlighter(static_cast<QObject*>(nullptr)), styler_(styler) {
    setDocument(document);
  }

 protected:
  void highlightBlock(const QString& text) override {
    const qsizetype start = currentBlock().position();
    const std::optional<qsizetype> cursor =
        styler_.cursor_ >= 0 ? std::optional<qsizetype>(styler_.cursor_) : std::nullopt;
    QTextCharFormat link;
    link.setForeground(styler_.linkColor_);
    link.setFontUnderline(true);
    link.setAnchor(true);
    QTextCharFormat dim;
    dim.setForeground(styler_.dimColor_);
    dim.setProperty(QTextFormat::FontPixelSize, kDimPixelSize);
    QTextCharFormat hidden;
    hidden.setForeground(Qt::transparent);
    hidden.setFontPointSize(kHiddenPointSize);
    for (const DrawnLink& drawn : layOut(text, start, cursor)) {
      const auto local = [start](qsizetype position) { return static_cast<int>(position - start); };
      const int from = local(drawn.location);
      const int to = local(drawn.location + drawn.length);
      // The link format goes on first and the dim one over parts of it afterwards, because
      // setFormat replaces a character's format instead of merging; the other order would lose the
      // dimming.
      if (drawn.linkLength > 0)
        setFormat(local(drawn.linkLocation), static_cast<int>(drawn.linkLength), link);
      if (drawn.raw) {
        setFormat(from, 2, dim);
        // For "[[Note|alias]]" at 0 the bar is 4 into the inner text, so 5 characters from 2 are
        // dimmed, "Note|", and the alias at 7 to 11 keeps the link format.
        const auto bar = text.mid(from + 2, to - from - 4).indexOf(QLatin1Char('|'));
        if (bar >= 0) setFormat(from + 2, static_cast<int>(bar) + 1, dim);
        setFormat(to - 2, 2, dim);
      } else {
        // Everything but the display text: the prefix up to it and the closing brackets.
        const int shown = drawn.linkLength > 0 ? local(drawn.linkLocation) : to - 2;
        setFormat(from, shown - from, hidden);
        setFormat(to - 2, 2, hidden);
      }
    }
  }

 private:
  LinkStyler& styler_;
};

LinkStyler::LinkStyler(QObject* parent) : QObject(parent) {}

// Defined here, where Highlighter is complete, because the unique_ptr has to delete it.
LinkStyler::~LinkStyler() = default;

void LinkStyler::setDocument(QQuickTextDocument* document) {
  if (document == quickDocument_) return;
  quickDocument_ = document;
  setTextDocument(document ? document->textDocument() : nullptr);
  Q_EMIT documentChanged();
}

void LinkStyler::setTextDocument(QTextDocument* document) {
  // The old highlighter goes first; its destructor also takes its formats off the document it
  // leaves.
  highlighter_.reset();
  if (!document) return;
  highlighter_ = std::make_unique<Highlighter>(*this, document);
  highlighter_->rehighlight();  // now, not on the next turn of the event loop
}

void LinkStyler::setCursorPosition(int position) {
  if (position == cursor_) return;
  const int previous = cursor_;
  // Stored before any restyling, since highlightBlock reads cursor_ to decide which link is raw.
  cursor_ = position;
  // Only a block where a link changes form (the caret entered or left it) is drawn again.
  restyleIfMoved(previous, previous, position);
  const QTextDocument* document = highlighter_ ? highlighter_->document() : nullptr;
  // The first call has already weighed both positions for the old caret's block, so the new one
  // needs its own check only when it is another block or there was no old caret.
  if (!document || previous < 0 || document->findBlock(previous) != document->findBlock(position))
    restyleIfMoved(position, previous, position);
  Q_EMIT cursorPositionChanged();
}

void LinkStyler::restyleIfMoved(int position, int from, int to) {
  if (!highlighter_ || !highlighter_->document() || position < 0) return;
  const QTextBlock block = highlighter_->document()->findBlock(position);
  if (!block.isValid()) return;
  const auto caret = [](int at) { return at >= 0 ? std::optional<qsizetype>(at) : std::nullopt; };
  // Both layouts come from the same text, so they hold the same links and only raw can differ. For
  // a link at 0 to 13, moving from 3 to 5 redraws nothing; moving from 5 to 14 does.
  const std::vector<DrawnLink> before = layOut(block.text(), block.position(), caret(from));
  const std::vector<DrawnLink> after = layOut(block.text(), block.position(), caret(to));
  const bool same = std::equal(before.begin(), before.end(), after.begin(), after.end(),
                               [](const DrawnLink& a, const DrawnLink& b) { return a.raw == b.raw; });
  if (!same) highlighter_->rehighlightBlock(block);
}

void LinkStyler::setLinkColor(const QColor& color) {
  if (color == linkColor_) return;
  linkColor_ = color;
  // Colours are baked into the formats already applied, so the whole document has to be drawn
  // again.
  if (highlighter_) highlighter_->rehighlight();
  Q_EMIT colorsChanged();
}

void LinkStyler::setDimColor(const QColor& color) {
  if (color == dimColor_) return;
  dimColor_ = color;
  if (highlighter_) highlighter_->rehighlight();
  Q_EMIT colorsChanged();
}

std::vector<LinkStyler::DrawnLink> LinkStyler::layOut(const QString& blockText, qsizetype blockPosition,
                                                      std::optional<qsizetype> cursor) {
  std::vector<DrawnLink> out;
  for (const WikiLinkSpan& span : parseWikiLinks(blockText)) {
    if (span.length <= 4) continue;  // nothing between the brackets
    DrawnLink drawn;
    drawn.location = blockPosition + span.location;
    drawn.length = span.length;
    drawn.target = span.target;
    // The end is exclusive: a 14-character link at 100 is raw for carets 100 to 113, not for 114.
    // Without a caret no link is raw.
    drawn.raw = cursor && *cursor >= drawn.location && *cursor < drawn.location + drawn.length;
    const qsizetype inner = drawn.location + 2;
    const qsizetype innerLength = drawn.length - 4;
    // The search indexes blockText, so it starts from the span's position in the block; the result
    // is relative to inner. "[[Note|alias]]" at 100 gives inner 102 and bar 4, so the link part
    // starts at 107 and is 5 long.
    const qsizetype bar = blockText.mid(span.location + 2, innerLength).indexOf(QLatin1Char('|'));
    if (drawn.raw) {
      drawn.linkLocation = drawn.location;
      drawn.linkLength = drawn.length;
    } else if (bar < 0) {
      drawn.linkLocation = inner;
      drawn.linkLength = innerLength;
    } else {
      drawn.linkLocation = inner + bar + 1;
      drawn.linkLength = innerLength - bar - 1;
    }
    out.push_back(std::move(drawn));
  }
  return out;
}

std::vector<LinkStyler::DrawnLink> LinkStyler::linksNear(int position) const {
  if (!highlighter_ || !highlighter_->document()) return {};  // none, or its document is gone
  const QTextBlock block = highlighter_->document()->findBlock(position);
  if (!block.isValid()) return {};
  const std::optional<qsizetype> cursor = cursor_ >= 0 ? std::optional<qsizetype>(cursor_) : std::nullopt;
  return layOut(block.text(), block.position(), cursor);
}

QString LinkStyler::linkAt(int position) const {
  // A raw link answers over its whole span, brackets included; any other only over its display
  // text.
  for (const DrawnLink& drawn : linksNear(position))
    if (drawn.linkLength > 0 && position >= drawn.linkLocation &&
        position < drawn.linkLocation + drawn.linkLength)
      return drawn.target;
  return {};
}

}  // namespace mivo
