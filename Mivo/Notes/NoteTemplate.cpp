/*
 * Builds a fixed list of note templates on first request and hands out that same list by reference
 * from then on. The entries are literals, apart from the suggested titles, which join a word to a
 * shared dash.
 */
#include "Notes/NoteTemplate.hpp"

namespace mivo {

namespace {

using Props = QMap<QString, QString>;

std::vector<NoteTemplate> builtIn() {
  const QString dash = QStringLiteral(" \u2014 ");
  // Values fill the struct's members in declaration order. The first six are all strings, so two
  // swapped by mistake still compile. An empty QString in the properties leaves the key present
  // without a value, as `rating` in the book entry. QMap iterates by key, so that entry's
  // properties come out as author, rating, status, type, not as written here.
  return {
      {QStringLiteral("blank"),
       QStringLiteral("Blank Note"),
       QStringLiteral("doc.text"),
       QStringLiteral("Start from scratch."),
       QString(),
       QString(),
       {},
       {}},
      {QStringLiteral("book"),
       QStringLiteral("Book Note"),
       QStringLiteral("book"),
       QStringLiteral("Reading log with rating, status, and key takeaways."),
       QStringLiteral("Book") + dash,
       QStringLiteral(
           "## Why I'm reading\n\n## Key ideas\n-\n-\n-\n\n## Quotes\n\n## What I'd tell a friend\n"),
       {QStringLiteral("book")},
       Props{{QStringLiteral("type"), QStringLiteral("book")},
             {QStringLiteral("status"), QStringLiteral("reading")},
             {QStringLiteral("rating"), QString()},
             {QStringLiteral("author"), QString()}}},
      {QStringLiteral("recipe"),
       QStringLiteral("Recipe"),
       QStringLiteral("fork.knife"),
       QStringLiteral("Ingredients, steps, riffs."),
       QStringLiteral("Recipe") + dash,
       QStringLiteral("## Ingredients\n-\n-\n-\n\n## Steps\n1.\n2.\n3.\n\n## Notes & riffs\n"),
       {QStringLiteral("recipe")},
       Props{{QStringLiteral("type"), QStringLiteral("recipe")},
             {QStringLiteral("servings"), QString()},
             {QStringLiteral("time"), QString()}}},
      {QStringLiteral("meeting"),
       QStringLiteral("Meeting"),
       QStringLiteral("person.2"),
       QStringLiteral("Attendees, agenda, decisions, action items."),
       QStringLiteral("Meeting") + dash,
       QStringLiteral(
           "## Attendees\n-\n\n## Agenda\n-\n\n## Notes\n\n## Decisions\n-\n\n## Action items\n- [ ]\n"),
       {QStringLiteral("meeting")},
       Props{{QStringLiteral("type"), QStringLiteral("meeting")}, {QStringLiteral("date"), QString()}}},
      {QStringLiteral("research"),
       QStringLiteral("Research Thread"),
       QStringLiteral("magnifyingglass"),
       QStringLiteral("Question, hypotheses, sources, conclusion."),
       QStringLiteral("Research") + dash,
       QStringLiteral("## Question\n\n## Hypotheses\n-\n\n## Sources\n-\n\n## Findings\n\n## Conclusion\n"),
       {QStringLiteral("research")},
       Props{{QStringLiteral("type"), QStringLiteral("research")},
             {QStringLiteral("status"), QStringLiteral("open")}}},
  };
}

}  // namespace

const std::vector<NoteTemplate>& NoteTemplate::all() {
  // Initialised once, even when several threads make the first call together, and kept until the
  // program exits, so callers may hold the reference.
  static const std::vector<NoteTemplate> templates = builtIn();
  return templates;
}

}  // namespace mivo
