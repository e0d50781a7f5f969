/*
 * Looks up a resource type in one constant table and returns its symbol, plural title or emoji,
 * with a separate fallback for each. The list of library types and the two type groups stand apart
 * from the table, so a change to one does not reach the others.
 */
#include "Library/ResourceTypePresentation.hpp"

#include <array>

#include "Design/CategorySymbols.hpp"

namespace mivo {

namespace {

// One type's presentation. Each null column falls back by itself, so a row may supply an emoji and
// leave the symbol and plural to their defaults.
struct TypeRow {
  const char16_t* type;
  const char16_t* symbol;  // null: the category symbol of the type
  const char16_t* plural;  // null: the type unchanged
  const char16_t* emoji;   // null: the default emoji
};

// One table for the symbol, the plural title and the emoji.
constexpr std::array kTypes{
    TypeRow{u"Movie", u"film", u"Movies", u"\U0001F3AC"},
    TypeRow{u"TV Show", u"tv", u"TV Shows", u"\U0001F4FA"},
    TypeRow{u"Documentary", u"play.rectangle", u"Documentaries", u"\U0001F3A5"},
    TypeRow{u"Book", u"book.closed", u"Books", u"\U0001F4DA"},
    TypeRow{u"Song", u"music.note", u"Songs", u"\U0001F3B5"},
    TypeRow{u"Location", u"mappin.and.ellipse", u"Locations", u"\U0001F4CD"},
    TypeRow{u"Product", u"bag", u"Products", u"\U0001F6CD\uFE0F"},
    TypeRow{u"YouTube Channel", u"play.square", u"YouTube Channels", u"\u25B6\uFE0F"},
    TypeRow{u"Website", u"globe", u"Websites", u"\U0001F310"},
    TypeRow{u"App", u"app", u"Apps", u"\U0001F4F1"},
    TypeRow{u"Course", u"graduationcap", u"Courses", u"\U0001F393"},
    TypeRow{u"Recipe", u"fork.knife", u"Recipes", nullptr},
    TypeRow{u"Place", nullptr, nullptr, u"\U0001F4CD"},
    TypeRow{u"Concept", nullptr, nullptr, u"\U0001F4A1"},
    TypeRow{u"Entertainment", nullptr, nullptr, u"\U0001F3AA"},
    TypeRow{u"Tutorial", nullptr, nullptr, u"\U0001F6E0\uFE0F"},
    TypeRow{u"Travel", nullptr, nullptr, u"\u2708\uFE0F"},
    TypeRow{u"Food", nullptr, nullptr, u"\U0001F35C"},
    TypeRow{u"Fitness", nullptr, nullptr, u"\U0001F3CB\uFE0F"},
    TypeRow{u"Technology", nullptr, nullptr, u"\U0001F4BB"},
    TypeRow{u"Business", nullptr, nullptr, u"\U0001F4BC"},
    TypeRow{u"Inspiration", nullptr, nullptr, u"\u2728"},
    TypeRow{u"Music", nullptr, nullptr, u"\U0001F3B5"},
};

// Scans the rows in order and returns the first exact match, or null for an unlisted type. The
// pointer leads into the constant table, so it stays valid for the whole run.
const TypeRow* findType(const QString& type) {
  for (const TypeRow& row : kTypes)
    if (type == QStringView(row.type)) return &row;
  return nullptr;
}

}  // namespace

// "Movie" gives "film" from its row. "Place" has a row with a null symbol, and "Album" has no row;
// both go on to categorySymbolName.
QString resourceTypeSymbolName(const QString& type) {
  const TypeRow* row = findType(type);
  return row && row->symbol ? QString::fromUtf16(row->symbol) : categorySymbolName(type);
}

// "Documentary" becomes "Documentaries", while "Food", whose plural is null, comes back as it is.
// No plural is ever formed by rule, so a new type needs its plural written in the table.
QString resourceTypePluralTitle(const QString& type) {
  const TypeRow* row = findType(type);
  return row && row->plural ? QString::fromUtf16(row->plural) : type;
}

// "Recipe" has a row but a null emoji, so it gets the same default as an unlisted type.
QString resourceTypeEmoji(const QString& type) {
  const TypeRow* row = findType(type);
  return row && row->emoji ? QString::fromUtf16(row->emoji) : QStringLiteral("\U0001F516");
}

// Kept by hand, not derived from the table: "Notes" is here without a row, while "Place",
// "Concept" and "Music" have rows and are not here. A new type has to be entered in both places to
// be listed and to have its own presentation.
const QStringList& knownLibraryTypes() {
  static const QStringList types{QStringLiteral("Movie"),         QStringLiteral("TV Show"),
                                 QStringLiteral("Documentary"),   QStringLiteral("Book"),
                                 QStringLiteral("Song"),          QStringLiteral("Location"),
                                 QStringLiteral("Product"),       QStringLiteral("YouTube Channel"),
                                 QStringLiteral("Website"),       QStringLiteral("App"),
                                 QStringLiteral("Course"),        QStringLiteral("Recipe"),
                                 QStringLiteral("Entertainment"), QStringLiteral("Tutorial"),
                                 QStringLiteral("Travel"),        QStringLiteral("Food"),
                                 QStringLiteral("Fitness"),       QStringLiteral("Technology"),
                                 QStringLiteral("Business"),      QStringLiteral("Inspiration"),
                                 QStringLiteral("Notes")};
  return types;
}

// "Album" counts as music though the table has no row for it.
bool isMusicResourceType(const QString& type) {
  return type == u"Song" || type == u"Music" || type == u"Album";
}

bool isTallArtworkType(const QString& type) {
  return type == u"Movie" || type == u"TV Show" || type == u"Documentary";
}

}  // namespace mivo
