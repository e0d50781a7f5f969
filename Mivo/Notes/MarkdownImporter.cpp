/*
 * Turns Markdown files into notes, one file after another. importFiles reads each file on the
 * thread pool, decodes it, lets parse split it into title, body, tags and properties, creates the
 * note, and then patches tags and properties on in a second step. A file that can't be read,
 * decoded or created is recorded and the loop goes on; a closed note service ends the run with
 * what was done so far. The front matter reader takes one "key: value" pair per line, with quoted
 * text and bracketed lists, and skips lines it can't read that way.
 */
#include "Notes/MarkdownImporter.hpp"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QVariantList>

#include "Data/AppLog.hpp"
#include "Data/Note.hpp"
#include "Data/OffMain.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/TrimBlanks.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

namespace {

// The whole file, refused before reading when it is larger than the cap.
QByteArray readCapped(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw ServiceError(file.errorString());
  if (file.size() > MarkdownImporter::kMaxFileBytes)
    throw ServiceError("The file is larger than 10 MB and was not imported.");
  // Asks for one byte more than the cap, so that a file that grew after the size check, or whose
  // reported size was too small, is still noticed without reading all of it.
  QByteArray bytes = file.read(MarkdownImporter::kMaxFileBytes + 1);
  if (bytes.size() > MarkdownImporter::kMaxFileBytes)
    throw ServiceError("The file is larger than 10 MB and was not imported.");
  if (file.error() != QFileDevice::NoError) throw ServiceError(file.errorString());
  return bytes;
}

std::optional<QString> decodeUTF8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The conversion to QString is what runs the decoder, so hasError has an answer only after this
  // line. Invalid bytes refuse the whole file instead of leaving replacement characters in a note.
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// Drops matching outer quotes; inside double quotes "\\", "\"" and "\n" stand for a backslash,
// a double quote and a line feed (another backslash stays). Anything else stays.
QString unquoted(const QString& value) {
  // The length check keeps a lone quote character from counting as both the opening and the
  // closing one.
  if (value.size() >= 2) {
    const QChar first = value.front(), last = value.back();
    if (first == QLatin1Char('\'') && last == QLatin1Char('\'')) return value.mid(1, value.size() - 2);
    if (first == QLatin1Char('"') && last == QLatin1Char('"')) {
      const QString inner = value.mid(1, value.size() - 2);
      QString out;
      for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        const QChar next = i + 1 < inner.size() ? inner.at(i + 1) : QChar();
        // An escape is consumed as a pair, so a doubled backslash followed by n gives a backslash
        // and an n, not a line feed.
        if (c == QLatin1Char('\\') && (next == QLatin1Char('\\') || next == QLatin1Char('"'))) {
          out += next;
          ++i;
        } else if (c == QLatin1Char('\\') && next == QLatin1Char('n')) {
          out += QLatin1Char('\n');
          ++i;
        } else {
          out += c;
        }
      }
      return out;
    }
  }
  return value;
}

// Where the double-quoted text opening `line` closes (a backslash escapes the next character);
// -1 when it does not.
qsizetype closingQuote(const QString& line) {
  for (qsizetype i = 1; i < line.size(); ++i) {
    if (line.at(i) == QLatin1Char('\\'))
      ++i;
    else if (line.at(i) == QLatin1Char('"'))
      return i;
  }
  return -1;
}

// The items of a "[a, b]" list's inside, split at commas outside double quotes.
QStringList listItems(const QString& inside) {
  QStringList items;
  QString current;
  bool quoted = false;
  for (qsizetype i = 0; i < inside.size(); ++i) {
    const QChar c = inside.at(i);
    // An escaped character is copied along with its backslash, so an escaped quote doesn't end the
    // quoted part. Quotes and escapes stay in the item for unquoted to decode later.
    if (quoted && c == QLatin1Char('\\') && i + 1 < inside.size()) {
      current += c;
      current += inside.at(++i);
      continue;
    }
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (c == QLatin1Char(',') && !quoted) {
      items << current;
      current.clear();
      continue;
    }
    current += c;
  }
  // The last item has no comma after it. Empty items are kept here and dropped by the caller.
  items << current;
  return items;
}

QString dropLeadingLineFeeds(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text.at(i) == QLatin1Char('\n')) ++i;
  return text.mid(i);
}

}  // namespace

MarkdownImporter::MarkdownImporter(NoteService& notes, QThreadPool& pool, QObject* parent)
    : QObject(parent), notes_(notes), pool_(pool) {}

// Returns the text between the "---" lines and the rest. For "---\na: 1\n---\nText" the front
// matter starts at 4 and the closing mark is found at 8, giving "a: 1"; the rest starts at 12 and,
// past the line feed, at 13. Without a closing mark the text comes back whole, so a note that
// merely begins with a rule loses nothing.
std::pair<std::optional<QString>, QString> MarkdownImporter::splitFrontMatter(const QString& text) {
  qsizetype firstLineEnd = -1;
  if (text.startsWith(QLatin1String("---\n")))
    firstLineEnd = 4;
  else if (text.startsWith(QLatin1String("---\r\n")))
    firstLineEnd = 5;
  if (firstLineEnd < 0) return {std::nullopt, text};
  const qsizetype close = text.indexOf(QLatin1String("\n---"), firstLineEnd);
  if (close < 0) return {std::nullopt, text};
  const QString frontMatter = text.mid(firstLineEnd, close - firstLineEnd);
  qsizetype rest = close + 4;
  if (rest < text.size() && text.at(rest) == QLatin1Char('\n')) ++rest;
  return {frontMatter, text.mid(rest)};
}

// A repeated key replaces the earlier value, and so does a second tags line.
std::pair<QStringList, QMap<QString, QString>> MarkdownImporter::parseFrontMatter(
    const QString& frontMatter) {
  QStringList tags;
  QMap<QString, QString> properties;
  for (const QString& rawLine : frontMatter.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString line = trimBlanksAndTabs(rawLine);
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || !line.contains(QLatin1Char(':'))) continue;
    // A key in double quotes may hold a colon; the colon that ends it follows its closing quote.
    const qsizetype keyEnd = line.startsWith(QLatin1Char('"')) ? closingQuote(line) + 1 : 0;
    // keyEnd is one past the closing quote, or 0 when the key has no quotes or never closes them
    // (-1 + 1), in which case the first colon counts. For a line of "a:b" in quotes followed by ":
    // x", keyEnd is 5 and the colon is found there, not at 2.
    const qsizetype colon = line.indexOf(QLatin1Char(':'), keyEnd);
    // Only blanks may stand between a quoted key and its colon; otherwise the line is skipped.
    if (colon < 0 || (keyEnd > 0 && !trimBlanksAndTabs(line.mid(keyEnd, colon - keyEnd)).isEmpty())) continue;
    const QString key = keyEnd > 0 ? unquoted(line.left(keyEnd)) : trimBlanksAndTabs(line.left(colon));
    const QString value = trimBlanksAndTabs(line.mid(colon + 1));
    const bool isTags = key.toLower() == QLatin1String("tags");
    if (value.startsWith(QLatin1Char('[')) && value.endsWith(QLatin1Char(']')) && value.size() >= 2) {
      QStringList pieces;
      for (const QString& piece : listItems(value.mid(1, value.size() - 2))) {
        // Trimmed before the quotes come off, so blanks inside the quotes survive.
        const QString item = unquoted(trimBlanksAndTabs(piece));
        if (!item.isEmpty()) pieces << item;
      }
      if (isTags)
        tags = pieces;
      else
        properties.insert(key, pieces.join(QStringLiteral(", ")));
      continue;
    }
    const QString single = unquoted(value);
    if (isTags) {
      QStringList pieces;
      QString current;
      for (const QChar c : single) {
        // Commas and blanks both separate, and a run of them adds no empty tag: "work, home" gives
        // two tags.
        if (c == QLatin1Char(',') || c == QLatin1Char(' ')) {
          if (!current.isEmpty()) pieces << current;
          current.clear();
        } else {
          current += c;
        }
      }
      if (!current.isEmpty()) pieces << current;
      tags = pieces;
    } else if (!value.isEmpty()) {  // "" is an empty value
      properties.insert(key, single);
    }
  }
  return {tags, properties};
}

ParsedMarkdownNote MarkdownImporter::parse(QString text, const QString& fallbackTitle) {
  // Comes first, because everything after it looks for plain line feeds.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  ParsedMarkdownNote parsed;
  auto [frontMatter, rest] = splitFrontMatter(text);
  if (frontMatter) std::tie(parsed.tags, parsed.properties) = parseFrontMatter(*frontMatter);
  rest = dropLeadingLineFeeds(rest);
  const qsizetype lineEnd = rest.indexOf(QLatin1Char('\n'));
  // A heading is looked for only in a line that ends in a line feed; a text without one is all
  // body.
  if (lineEnd < 0) {
    parsed.title = fallbackTitle;
    parsed.body = rest;
    return parsed;
  }
  const QString firstLine = trimBlanksAndTabs(rest.left(lineEnd));
  // "# Plan", a blank line and "Text" give the title "Plan" and the body "Text". Deeper headings
  // such as "## Plan" don't match and stay in the body.
  if (firstLine.startsWith(QLatin1String("# "))) {
    parsed.title = trimBlanksAndTabs(firstLine.mid(2));
    parsed.body = dropLeadingLineFeeds(rest.mid(lineEnd + 1));
  } else {
    parsed.title = fallbackTitle;
    parsed.body = rest;
  }
  return parsed;
}

QCoro::Task<MarkdownImportResult> MarkdownImporter::importFiles(QStringList paths) {
  // The importer can be destroyed while the coroutine is suspended; this pointer then turns null,
  // where this would dangle.
  const QPointer<QObject> self(this);
  MarkdownImportResult result;
  Q_EMIT importStarted(static_cast<int>(paths.size()));
  for (const QString& path : paths) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const auto logFailure = [&name](const QString& description) {
      qCCritical(AppLog::markdownImporter, "import failed for %s: %s", qUtf8Printable(name),
                 qUtf8Printable(description));
    };
    QByteArray bytes;
    try {
      // Copies the path, since the read runs on a pool thread.
      auto read = [path] { return readCapped(path); };
      bytes = co_await offMain(pool_, std::move(read));
    } catch (const std::exception& error) {
      logFailure(QString::fromUtf8(error.what()));
      result.failedFiles << path;
      continue;
    }
    // notes_ is a member, so it must not be touched once the importer is gone. The run ends here
    // without importFinished.
    if (!self) co_return result;
    const std::optional<QString> text = decodeUTF8(bytes);
    if (!text) {
      result.failedFiles << path;
      continue;
    }
    const ParsedMarkdownNote parsed =
        parse(*text, info.completeBaseName().isEmpty() ? name : info.completeBaseName());
    QString id;
    try {
      id = co_await notes_.create(parsed.title, parsed.body);
    } catch (const ServiceClosed&) {
      co_return result;
    } catch (const std::exception& error) {
      logFailure(describeNoteError(error));
      result.failedFiles << path;
      continue;
    }
    // Recorded before the patch, because the note exists from here on. If the patch fails, the
    // path goes to tagsNotApplied and not to failedFiles, so a file is never listed as both
    // created and failed.
    result.createdIds << id;
    if (parsed.tags.isEmpty() && parsed.properties.isEmpty()) continue;
    NotePatch change;
    // Only what the file supplied is set in the patch; an empty list or map leaves its field
    // unset.
    if (!parsed.tags.isEmpty()) change.tags = parsed.tags;
    if (!parsed.properties.isEmpty()) change.properties = parsed.properties;
    try {
      co_await notes_.patch(id, std::move(change));
    } catch (const ServiceClosed&) {
      co_return result;
    } catch (const std::exception& error) {
      qCCritical(AppLog::markdownImporter, "tags not applied for %s: %s", qUtf8Printable(name),
                 qUtf8Printable(describeNoteError(error)));
      result.tagsNotApplied << path;
    }
  }
  // Emitting needs a living importer; the result is returned either way.
  if (self)
    Q_EMIT importFinished(static_cast<int>(result.createdIds.size()),
                          static_cast<int>(result.failedFiles.size()));
  co_return result;
}

}  // namespace mivo
