/*
 * Passes the watcher's promptChanged on as the port's own changed signal, so listeners can reread
 * the prompt.
 */
#include "App/ClipboardSaving.hpp"

namespace mivo {

WatcherClipboardPort::WatcherClipboardPort(ClipboardLinkWatcher& watcher, QObject* parent)
    : ClipboardPort(parent), watcher_(watcher) {
  connect(&watcher_, &ClipboardLinkWatcher::promptChanged, this, &ClipboardPort::changed);
}

}  // namespace mivo
