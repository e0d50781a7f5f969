/*
 * Builds a note's Markdown text and saves it as UTF-8. write takes its text from fileText, which
 * puts the block from frontMatter before the heading and the body; formatValue quotes the tags,
 * keys and values in that block where needed. fileName stands apart: it suggests a name, while
 * write uses the path it is given.
 */
#include "Notes/NoteMarkdownExport.hpp"

#include <QSaveFile>
#include <QStringList>

#include "Data/TrimBlanks.hpp"

namespace mivo::NoteMarkdownExport {

namespace {

// Keys that a note keeps for itself and never shows.
bool isHiddenKey(const QString& key) { return key == QLatin1String("dailyNote"); }

bool needsQuotes(const QString& value) {
  if (value.isEmpty()) return true;  // "" reads back as an empty value, nothing as no property
  if (isSpaceOrTab(value.front()) || isSpaceOrTab(value.back())) return true;
  for (const QChar c : value) {
    switch (c.unicode()) {
      case ':':
      case '#':
      case '\n':
      // Tags stand in one bracketed list, where a bare "a, b" would read as two tags.
      case ',':
      case '[':
      case ']':
      case '\'':
      case '"':
      case '\\':
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

QString formatValue(const QString& value) {
  if (!needsQuotes(value)) return value;
  QString out = QStringLiteral("\"");
  // One pass over the original characters, so the added backslashes are not escaped again: a"b
  // becomes "a\"b".
  for (const QChar c : value) {
    if (c == QLatin1Char('\\'))
      out += QLatin1String("\\\\");
    else if (c == QLatin1Char('"'))
      out += QLatin1String("\\\"");
    else if (c == QLatin1Char('\n'))
      out += QLatin1String("\\n");  // a raw line feed would end the line, or the block at "---"
    else
      out += c;
  }
  return out + QLatin1Char('"');
}

QString frontMatter(const Note& note) {
  QStringList lines;
  if (!note.tags.isEmpty()) {
    QStringList tags;
    for (const QString& tag : note.tags) tags << formatValue(tag);
    lines << QStringLiteral("tags: [") + tags.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  for (auto it = note.properties.constBegin(); it != note.properties.constEnd(); ++it)  // key order
    if (!isHiddenKey(it.key()))
      lines << formatValue(it.key()) + QStringLiteral(": ") + formatValue(it.value());
  if (lines.isEmpty()) return {};
  return QStringLiteral("---\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n---\n");
}

QString fileText(const Note& note) {
  const QString front = frontMatter(note);
  // A blank line separates the front matter from the heading; without front matter the file starts
  // at "# ".
  return front + (front.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("# ") +
         note.displayTitle() + QStringLiteral("\n\n") + note.body;
}

QString fileName(const QString& displayTitle) {
  QString name;
  for (const QChar c : displayTitle) {
    if (c.category() == QChar::Other_Control) continue;
    // Reserved characters are replaced rather than dropped: "a/b: c?" becomes "a_b_ c_".
    name += QStringLiteral("/\\:*?\"<>|").contains(c) ? QLatin1Char('_') : c;
  }
  // Dots are cut at the front only, blanks at both ends: " ..plan. " becomes "plan.".
  qsizetype from = 0;
  qsizetype to = name.size();
  while (from < to && (isSpaceOrTab(name.at(from)) || name.at(from) == QLatin1Char('.'))) ++from;
  while (to > from && isSpaceOrTab(name.at(to - 1))) --to;
  name = name.mid(from, to - from);
  return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

std::optional<QString> write(const QString& path, const Note& note) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  const QByteArray bytes = fileText(note).toUtf8();
  // Until commit the target keeps its old content, so a short write leaves an existing file as it
  // was. The error text is copied before the cancel.
  if (file.write(bytes) != bytes.size()) {
    QString error = file.errorString();
    file.cancelWriting();
    return error;
  }
  if (!file.commit()) return file.errorString();
  return std::nullopt;
}

}  // namespace mivo::NoteMarkdownExport
