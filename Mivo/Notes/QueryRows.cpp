/*
 * Converts notes and saves into the core's rows, all values as UTF-8 text under lower-case field
 * names. `QueryRowList` converts its records on the first call of `rows`, and `QueryRowSet` picks
 * one list or joins both. Each of these steps runs under a once flag, so threads sharing a
 * snapshot can ask at the same time.
 */
#include "Notes/QueryRows.hpp"

#include <QDateTime>
#include <cmath>

namespace mivo {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

std::vector<std::string> utf8List(const QStringList& texts) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(texts.size()));
  for (const QString& text : texts) out.push_back(utf8(text));
  return out;
}

}  // namespace

namespace QueryRows {

std::string isoDate(double secondsSince1970) {
  // Drops the fraction towards the past, also before 1970: 1.9 gives 1970-01-01T00:00:01Z and -0.5
  // gives 1969-12-31T23:59:59Z.
  const auto millis = static_cast<qint64>(std::floor(secondsSince1970)) * 1000;
  return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(Qt::ISODate).toStdString();
}

MivoCore::FfiQueryRow noteRow(const Note& note) {
  MivoCore::FfiQueryRow row;
  row.id = utf8(note.id());
  row.title = utf8(note.displayTitle());
  row.kind = MivoCore::FfiRowKind::note;
  row.tags = utf8List(note.tags);
  row.fields = {
      {"title", row.title},
      {"type", utf8(note.properties.value(QStringLiteral("type"), QStringLiteral("note")))},
      {"pinned", note.pinned ? "true" : "false"},
      {"createdat", isoDate(note.createdAt)},
      {"updatedat", isoDate(note.updatedAt)},
      {"tags", utf8(note.tags.join(QLatin1Char(' ')))},
      {"icon", utf8(note.icon.value_or(QString()))},
  };
  // Runs after the built-in fields, so a property replaces one of the same name: a property
  // "Title" changes the field "title", while `row.title` keeps the display title.
  for (auto it = note.properties.constBegin(); it != note.properties.constEnd(); ++it)
    row.fields[utf8(it.key().toLower())] = utf8(it.value());
  return row;
}

MivoCore::FfiQueryRow bookmarkRow(const Bookmark& save) {
  MivoCore::FfiQueryRow row;
  row.id = utf8(save.id());
  row.title = utf8(save.displayTitle());
  row.kind = MivoCore::FfiRowKind::bookmark;
  // A save without tags is treated like one with an empty list, giving no row tags and an empty
  // "tags" field.
  const QStringList tags = save.tags.value_or(QStringList());
  row.tags = utf8List(tags);
  row.fields = {
      {"title", row.title},
      {"type", "bookmark"},
      {"category", utf8(save.category.value_or(QString()))},
      {"platform", utf8(save.sourceName())},
      {"summary", utf8(save.summary.value_or(QString()))},
      {"tags", utf8(tags.join(QLatin1Char(' ')))},
      {"createdat", isoDate(save.createdAt)},
      {"url", utf8(save.originalUrl.value_or(QString()))},
  };
  return row;
}

}  // namespace QueryRows

template <class Record>
const std::vector<MivoCore::FfiQueryRow>& QueryRowList<Record>::rows() const {
  // The first caller converts while others wait for it; if the conversion throws, the flag stays
  // unset and a later call runs it again.
  std::call_once(built_, [this] {
    rows_.reserve(records_.size());
    for (const Record& record : records_) {
      if constexpr (std::is_same_v<Record, Note>) {
        // Archived notes get no row, so queries never find them.
        if (!record.isArchived()) rows_.push_back(QueryRows::noteRow(record));
      } else {
        rows_.push_back(QueryRows::bookmarkRow(record));
      }
    }
  });
  return rows_;
}

// The template's body is in this file, so each record type used elsewhere needs its instantiation
// here.
template class QueryRowList<Note>;
template class QueryRowList<Bookmark>;

const std::vector<MivoCore::FfiQueryRow>& QueryRowSet::rows(MivoCore::FfiQuerySource source) const {
  using MivoCore::FfiQuerySource;
  // Stands in for a list that is null; static, because a reference to it may be returned.
  static const std::vector<MivoCore::FfiQueryRow> none;
  const auto& noteRows = notes_ ? notes_->rows() : none;
  const auto& saveRows = saves_ ? saves_->rows() : none;
  if (source == FfiQuerySource::notes) return noteRows;
  if (source == FfiQuerySource::bookmarks) return saveRows;
  // Joined only when a query asks for neither single source: 3 notes and 2 saves give 5 rows, with
  // the saves from index 3.
  std::call_once(joined_, [&] {
    all_.reserve(noteRows.size() + saveRows.size());
    all_.insert(all_.end(), noteRows.begin(), noteRows.end());
    all_.insert(all_.end(), saveRows.begin(), saveRows.end());
  });
  return all_;
}

}  // namespace mivo
