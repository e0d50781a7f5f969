#include "Capture/QuickSave.hpp"

#include "Capture/BrowserBridgeServer.hpp"
#include "Library/ClipboardLinkWatcher.hpp"

namespace mivo {

QuickSave::QuickSave(BrowserBridgeServer& bridge, ClipboardLinkWatcher& watcher,
                     std::function<void(QString)> tell, QObject* parent)
    : QObject(parent), bridge_(bridge), watcher_(watcher), tell_(std::move(tell)) {}

bool QuickSave::save() {
  const std::optional<BrowserBridgeServer::Tab>& tab = bridge_.currentTab();
  if (!tab) {
    if (tell_) tell_(QStringLiteral("No browser tab to save: connect the Mivo browser extension first."));
    return false;
  }
  auto saving = watcher_.saveURL(tab->url);
  return true;
}

}  // namespace mivo
