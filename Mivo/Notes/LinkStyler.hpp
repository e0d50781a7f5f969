// LinkStyler: draws the wiki links of a plain-text note body in place, block by block. A link
// the caret stands in shows raw, its brackets and target small and dim; every other link shows
// only its display text, in the link colour and underlined, the rest of its syntax hidden. The
// caret at a link's start counts as inside it, just after its closing brackets as outside. The
// text itself is never changed. `linkAt` hit-tests the drawn links for clicks. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <memory>
#include <optional>

namespace mivo {

class LinkStyler : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
  Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
  Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor dimColor READ dimColor WRITE setDimColor NOTIFY colorsChanged)

 public:
  // Where a link is drawn: its whole span and the part that takes clicks.
  struct DrawnLink {
    qsizetype location = 0;  // the span, brackets included; document positions
    qsizetype length = 0;
    qsizetype linkLocation = 0;
    qsizetype linkLength = 0;
    bool raw = false;
    QString target;
  };

  static constexpr int kDimPixelSize = 10;
  static constexpr qreal kHiddenPointSize = 0.1;

  explicit LinkStyler(QObject* parent = nullptr);
  ~LinkStyler() override;

  QQuickTextDocument* document() const { return quickDocument_; }
  void setDocument(QQuickTextDocument* document);
  // Styles a document of its own (tests, documents without a Qt Quick item).
  void setTextDocument(QTextDocument* document);
  int cursorPosition() const { return cursor_; }
  void setCursorPosition(int position);
  QColor linkColor() const { return linkColor_; }
  void setLinkColor(const QColor& color);
  QColor dimColor() const { return dimColor_; }
  void setDimColor(const QColor& color);

  // The links of the block at `position` as drawn now.
  std::vector<DrawnLink> linksNear(int position) const;
  // The target of the link drawn at `position` (the click's character), empty elsewhere.
  Q_INVOKABLE QString linkAt(int position) const;

 Q_SIGNALS:
  void documentChanged();
  void cursorPositionChanged();
  void colorsChanged();

 private:
  class Highlighter;
  friend class Highlighter;
  static std::vector<DrawnLink> layOut(const QString& blockText, qsizetype blockPosition,
                                       std::optional<qsizetype> cursor);
  // Restyles the block at `position` when the caret's move from `from` to `to` changes a link's form.
  void restyleIfMoved(int position, int from, int to);

  QPointer<QQuickTextDocument> quickDocument_;
  std::unique_ptr<Highlighter> highlighter_;
  int cursor_ = -1;
  QColor linkColor_{0x00, 0x64, 0xE0};
  QColor dimColor_{0x80, 0x80, 0x80};
};

}  // namespace mivo
