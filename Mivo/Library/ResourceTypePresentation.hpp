// How the library presents a resource type: its symbol, plural section title and emoji, the
// folder types the library page accepts, and the type groups of the category page. Every
// lookup is by exact text (case and spacing matter). Pure; any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace mivo {

QString resourceTypeSymbolName(const QString& type);
QString resourceTypePluralTitle(const QString& type);
// One emoji for a resource type or category name; 🔖 for any other text.
QString resourceTypeEmoji(const QString& type);
inline QString categoryEmoji(const QString& name) { return resourceTypeEmoji(name); }

// The 21 folder types the library page shows, in order.
const QStringList& knownLibraryTypes();
// "Song", "Music" and "Album": the Open cell is the music-service menu.
bool isMusicResourceType(const QString& type);
// "Movie", "TV Show" and "Documentary": thumbnails are taller than wide.
bool isTallArtworkType(const QString& type);

}  // namespace mivo
