// NoteMarkdownExport: a note as a Markdown file that the Markdown importer reads back: a front
// matter of its tags and visible properties (the daily-note marker stays out), "# " and the
// display title, then the body as stored. A value or a property's key that YAML-like readers
// would take apart is written in double quotes with "\" , "\"" and line feeds escaped. Pure but
// `write`; any thread.
#pragma once

#include <QString>
#include <optional>

#include "Data/Note.hpp"

namespace mivo::NoteMarkdownExport {

// A tag or property value as it stands in the front matter.
QString formatValue(const QString& value);
// The "---" block with its final line feed, or empty text with no tags and no visible properties.
QString frontMatter(const Note& note);
QString fileText(const Note& note);
// The suggested file name without ".md": no path, control or reserved characters, no leading
// dots, "Untitled" when nothing is left.
QString fileName(const QString& displayTitle);
// Writes the file atomically; the failure's description, or nothing.
std::optional<QString> write(const QString& path, const Note& note);

}  // namespace mivo::NoteMarkdownExport
