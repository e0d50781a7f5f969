// NoteTemplate: the five built-in starting points of a new note (blank, book, recipe, meeting,
// research), each with a suggested title, a Markdown body, tags, properties and an icon. The
// list is built once and never changes. Any thread.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace mivo {

struct NoteTemplate {
  QString id;
  QString name;
  QString icon;
  QString tagline;
  QString titleSuggestion;
  QString body;
  QStringList tags;
  QMap<QString, QString> properties;

  bool operator==(const NoteTemplate&) const = default;

  // blank, book, recipe, meeting, research.
  static const std::vector<NoteTemplate>& all();
};

}  // namespace mivo
