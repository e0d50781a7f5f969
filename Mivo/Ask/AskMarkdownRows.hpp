// One answer's classified Markdown lines as a list model that follows the text as it grows:
// rows that did not change stay (a view keeps their items), the changed tail is updated and new
// rows are appended, so a streamed answer is laid out piece by piece instead of anew. Runs of
// plain lines share a row up to a few kilobytes, a longer line is laid out in runs of that size
// (cut after a space; the runs after its first read no marker), so a growing line costs its last
// run, not the whole line; and past a bound of rows every further line
// joins such runs as plain text (its marker kept), so a flood of headings, bullets or short lines
// makes a bounded number of rows; text past a bound is
// not laid out (a last row "…" stands for it; the message keeps it all). Each row is
// {kind: "header"|"bullet"|"plain"|"spacer", html}, under the one role "modelData". Main thread.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <vector>

namespace mivo {

class AskMarkdownRows : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr qsizetype kPlainRunChars = 4096;
  static constexpr size_t kMaximumSeparateRows = 200;
  static constexpr qsizetype kMaximumShownChars = 131072;

  struct Row {
    QString kind;
    QString html;
    qsizetype start = 0;  // where the row's first line begins in the text
    bool operator==(const Row& other) const { return kind == other.kind && html == other.html; }
  };

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Follows `text`: when it extends the current text only the last row is parsed again.
  void setText(const QString& whole);
  // The text goes on with `piece`: only the last row and what follows it are parsed again, and
  // the text before is not looked at.
  void appendText(const QString& piece);
  const std::vector<Row>& rows() const { return rows_; }

 private:
  // Lays out text_ again from the last row when `extends`, else from the start.
  void layOut(bool extends);

  QString text_;  // as laid out: at most kMaximumShownChars
  bool cut_ = false;
  std::vector<Row> rows_;
};

// The rows of a whole answer as the model's role gives them ([{kind, html}]), within the same
// bounds: at most kMaximumShownChars laid out, a last row "…" standing for the rest.
QVariantList markdownRowList(const QString& text);

// The rows of `text` from `offset` (the start of a line), `kept` rows coming before it.
std::vector<AskMarkdownRows::Row> markdownRows(const QString& text, qsizetype offset, size_t kept);

}  // namespace mivo
