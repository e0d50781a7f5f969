// Where a local backup folder may not be: inside the self-host server's data folder (the live
// library and the server's own backup set) or around it. The mirror writes chunks and manifests
// into the chosen folder and prunes there, so either would mix the copy with the library it copies.
// Any thread; reads the file system only to resolve symbolic links.
#pragma once

#include <QString>
#include <optional>

namespace mivo {

// Why `folder` cannot hold backups of the library in `dataFolder`, or none when it can.
std::optional<QString> backupFolderConflict(const QString& folder, const QString& dataFolder);

}  // namespace mivo
