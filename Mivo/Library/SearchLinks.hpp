// The links the library opens for a resource: music-service and web searches, and the source
// of a resource. Query values and path segments are percent-encoded with the unreserved set
// only, so "Tom & Jerry" stays one value and a "/" stays inside its segment. Only http and https
// links are ever opened. Pure; any thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

#include "Bookmarks/ResourceItem.hpp"

namespace mivo {

enum class MusicService { appleMusic, youtubeMusic, spotify };

const std::vector<MusicService>& allMusicServices();
QString musicServiceLabel(MusicService service);
QString musicServiceSymbol(MusicService service);
// Whether this machine has a handler for the service's links (Apple Music's "music:" has none).
bool musicServiceAvailable(MusicService service);

// The text a resource is searched by: its searchQuery, else its name.
QString resourceSearchText(const ResourceItem& item);
std::optional<QUrl> musicSearchURL(const ResourceItem& item, MusicService service);
QUrl webSearchURL(const QString& text);
inline QUrl webSearchURL(const ResourceItem& item) { return webSearchURL(resourceSearchText(item)); }
// The resource's own http(s) source, else its web search.
QUrl resourceSourceURL(const ResourceItem& item);
// Whether a link may be handed to the system: an http or https URL with a host.
bool isOpenableWebURL(const QUrl& url);

}  // namespace mivo
