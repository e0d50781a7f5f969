/*
 * Carries selection both ways between the window controller and the library browser, with one
 * shared flag that keeps a change made by one handler from being answered by the other.
 */
#include "App/LibraryWindowBridge.hpp"

#include "Library/LibraryBrowser.hpp"
#include "MainWindow/MainWindowCommands.hpp"
#include "MainWindow/MainWindowController.hpp"

namespace mivo {

LibraryWindowBridge::LibraryWindowBridge(MainWindowController& window, library::LibraryBrowser& browser,
                                         MainWindowCommands& commands, QObject* parent)
    : QObject(parent) {
  window.setLibraryBrowser(&browser);
  connect(&window, &MainWindowController::changed, this, [this, &window, &browser] {
    // Applying the window's state below can make the browser emit stateChanged, and the other way
    // round; without the flag the two handlers could call each other in turn.
    if (syncing_) return;
    syncing_ = true;
    if (browser.selectedSidebarItem() != window.selectedSidebarItem())
      browser.setSelectedSidebarItem(window.selectedSidebarItem());
    const QString shown = window.selectedBookmarkId();
    // An empty id from the window is not passed on, so this path never clears the library's
    // selection.
    if (!shown.isEmpty() && shown != browser.selectedBookmarkId()) browser.showBookmark(shown);
    syncing_ = false;
  });
  connect(&browser, &library::LibraryBrowser::stateChanged, this, [this, &window, &browser] {
    if (syncing_) return;
    syncing_ = true;
    const QString shown = browser.selectedBookmarkId();
    window.adoptLibrarySelection(shown.isEmpty() ? std::nullopt : std::optional<QString>(shown),
                                 browser.multiSelectedIds(), browser.bookmarkSelectionAnchorID());
    syncing_ = false;
  });
  // This and the two command connections have the receiver as context, not the bridge, so they
  // last until an end of theirs goes.
  connect(&browser, &library::LibraryBrowser::inspectorRequested, &window,
          [&window] { window.setInspectorPresented(true); });
  connect(&commands, &MainWindowCommands::setListView, &browser,
          [&browser] { browser.setViewMode(ViewMode::list); });
  connect(&commands, &MainWindowCommands::setGridView, &browser,
          [&browser] { browser.setViewMode(ViewMode::grid); });
  browser.setSelectedSidebarItem(window.selectedSidebarItem());
}

}  // namespace mivo
