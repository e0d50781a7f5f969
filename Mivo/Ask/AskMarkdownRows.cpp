#include "Ask/AskMarkdownRows.hpp"

#include <QVariantMap>
#include <algorithm>
#include <optional>

#include "Ask/AskMarkdown.hpp"

namespace mivo {
namespace {

QString kindName(MarkdownLine::Kind kind) {
  switch (kind) {
    case MarkdownLine::Kind::header:
      return QStringLiteral("header");
    case MarkdownLine::Kind::bullet:
      return QStringLiteral("bullet");
    case MarkdownLine::Kind::spacer:
      return QStringLiteral("spacer");
    case MarkdownLine::Kind::plain:
      break;
  }
  return QStringLiteral("plain");
}

}  // namespace

// Where the run of a line longer than a run that starts at `start` ends: after the last space
// in its second half, else at the run's length (never between the halves of a surrogate pair).
// It depends on the run's own characters only, so it stays where it is as the line grows.
qsizetype runEnd(const QString& text, qsizetype start) {
  const qsizetype limit = start + AskMarkdownRows::kPlainRunChars;
  for (qsizetype at = limit; at > start + AskMarkdownRows::kPlainRunChars / 2; --at)
    if (text[at - 1] == QLatin1Char(' ')) return at;
  return text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
}

std::vector<AskMarkdownRows::Row> markdownRows(const QString& text, qsizetype offset, size_t kept) {
  std::vector<AskMarkdownRows::Row> rows;
  qsizetype runChars = 0;  // of the open plain run (the last row), each line with its line feed
  bool runOpen = false;
  qsizetype start = offset;
  while (true) {
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start);
    const qsizetype end = lineEnd < 0 ? text.size() : lineEnd;
    // A line longer than a run is laid out in runs of its own, so that a growing line costs its
    // last run only; a run that goes on a line has no marker.
    const bool continues = start > 0 && text[start - 1] != QLatin1Char('\n');
    const bool cut = end - start > AskMarkdownRows::kPlainRunChars;
    const qsizetype pieceEnd = cut ? runEnd(text, start) : end;
    const QStringView piece = QStringView(text).mid(start, pieceEnd - start);
    const MarkdownLine line =
        continues ? MarkdownLine{MarkdownLine::Kind::plain, piece.toString()} : parseMarkdownLine(piece);
    // A blank last line makes no row: the line growing there may still join the run before it,
    // as it does once the text is whole.
    if (lineEnd < 0 && line.kind == MarkdownLine::Kind::spacer && start > offset) break;
    const bool separate = kept + rows.size() < AskMarkdownRows::kMaximumSeparateRows;
    if (line.kind != MarkdownLine::Kind::plain && separate) {
      rows.push_back({kindName(line.kind), renderInlineMarkdown(line.raw), start});
      runOpen = false;
    } else {
      // Past the bound a line keeps its marker as text.
      const QString html = renderInlineMarkdown(line.kind == MarkdownLine::Kind::plain ? line.raw : piece);
      if (runOpen && !continues && !cut && runChars + piece.size() + 1 <= AskMarkdownRows::kPlainRunChars) {
        rows.back().html += QStringLiteral("<br>") + html;
        runChars += piece.size() + 1;
      } else {
        rows.push_back({QStringLiteral("plain"), html, start});
        runChars = piece.size() + 1;
        runOpen = !cut;
      }
    }
    if (cut) {
      start = pieceEnd;
      continue;
    }
    if (lineEnd < 0) break;
    start = lineEnd + 1;
  }
  return rows;
}

QVariantList markdownRowList(const QString& text) {
  const bool cut = text.size() > AskMarkdownRows::kMaximumShownChars;
  std::vector<AskMarkdownRows::Row> rows =
      markdownRows(cut ? text.left(AskMarkdownRows::kMaximumShownChars) : text, 0, 0);
  if (cut) rows.push_back({QStringLiteral("plain"), QStringLiteral("\u2026"), 0});
  QVariantList list;
  list.reserve(static_cast<qsizetype>(rows.size()));
  for (const AskMarkdownRows::Row& row : rows)
    list.push_back(QVariantMap{{QStringLiteral("kind"), row.kind}, {QStringLiteral("html"), row.html}});
  return list;
}

int AskMarkdownRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AskMarkdownRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::UserRole) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  return QVariantMap{{QStringLiteral("kind"), row.kind}, {QStringLiteral("html"), row.html}};
}

QHash<int, QByteArray> AskMarkdownRows::roleNames() const { return {{Qt::UserRole, "modelData"}}; }

void AskMarkdownRows::setText(const QString& whole) {
  const bool cut = whole.size() > kMaximumShownChars;
  const QString text = cut ? whole.left(kMaximumShownChars) : whole;
  if (text == text_ && cut == cut_) return;
  // A longer text with the same beginning changes the last row and what follows it only.
  const bool extends = !rows_.empty() && !cut_ && text.startsWith(text_);
  // A copy of its own: the caller's text goes on growing in place.
  text_ = QString(text.constData(), text.size());
  cut_ = cut;
  layOut(extends);
}

void AskMarkdownRows::appendText(const QString& piece) {
  if (cut_ || piece.isEmpty()) return;
  const qsizetype room = kMaximumShownChars - text_.size();
  cut_ = piece.size() > room;
  text_ += cut_ ? piece.left(room) : piece;
  layOut(!rows_.empty());
}

void AskMarkdownRows::layOut(bool extends) {
  const size_t from = extends ? rows_.size() - 1 : 0;
  std::vector<Row> tail = markdownRows(text_, extends ? rows_.back().start : 0, from);
  if (cut_) tail.push_back({QStringLiteral("plain"), QStringLiteral("\u2026"), text_.size()});

  const size_t oldCount = rows_.size();
  const size_t newCount = from + tail.size();
  const size_t common = std::min(oldCount, newCount);
  std::optional<size_t> firstChanged, lastChanged;
  for (size_t i = from; i < common; ++i) {
    Row& row = rows_[i];
    Row& replacement = tail[i - from];
    if (!(row == replacement)) {
      if (!firstChanged) firstChanged = i;
      lastChanged = i;
    }
    row = std::move(replacement);
  }
  if (firstChanged && lastChanged)
    Q_EMIT dataChanged(index(static_cast<int>(*firstChanged)), index(static_cast<int>(*lastChanged)));
  if (newCount > oldCount) {
    beginInsertRows({}, static_cast<int>(oldCount), static_cast<int>(newCount - 1));
    for (size_t i = oldCount; i < newCount; ++i) rows_.push_back(std::move(tail[i - from]));
    endInsertRows();
  } else if (newCount < oldCount) {
    beginRemoveRows({}, static_cast<int>(newCount), static_cast<int>(oldCount - 1));
    rows_.resize(newCount);
    endRemoveRows();
  }
}

}  // namespace mivo
