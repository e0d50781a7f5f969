// LibraryWindowBridge: keeps the library browser and the window controller in step. The window
// owns the sidebar choice and the save opened from elsewhere (a command, a related save), which
// the library then shows; the library owns how saves are clicked, ranged and moved through, and
// the window adopts the resulting selection for the inspector (shown again by a plain click),
// panes and commands. The layout
// commands (list or gallery) go to the library. Main thread; it must not outlive either side.
#pragma once

#include <QObject>

namespace mivo {

class MainWindowCommands;
class MainWindowController;
namespace library {
class LibraryBrowser;
}

class LibraryWindowBridge : public QObject {
  Q_OBJECT
 public:
  LibraryWindowBridge(MainWindowController& window, library::LibraryBrowser& browser,
                      MainWindowCommands& commands, QObject* parent = nullptr);

 private:
  bool syncing_ = false;
};

}  // namespace mivo
