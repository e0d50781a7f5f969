// MainWindowComposition: the main window's services as the composition root builds them: the
// commands the shell's hub forwards to the window, the saves' port, the window's services (web
// links, files opened with the window, the backend switch) and, in the root's last turn, the
// window's controller over the ports of the areas above this one, with the account port over the
// shell's sign-in and the library browser over the saves (its source shows the cache while the
// local server is away). Main thread.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "MainWindow/BookmarkSavesPort.hpp"
#include "MainWindow/LibraryServices.hpp"
#include "MainWindow/MainWindowCommands.hpp"

class QQmlEngine;

namespace mivo {

class BookmarkService;
class CanvasesPort;
class ClipboardPort;
class CollectionsPort;
class DataComposition;
class LibraryBrowser;
class LibraryComposition;
class LibraryMigrator;
class MainWindowController;
class NotesPort;
class SavesDetailSource;
class SelfHostServices;
class SessionAccountPort;
class ShellComposition;
class SmartCollectionsPort;
class WindowServices;

class MainWindowComposition {
 public:
  struct Context {
    DataComposition& data;
    ShellComposition& shell;
    // The parts of the bookmark service the window uses (its writes also save dropped links,
    // and its list and writes serve the save pages).
    BookmarkSavesPort::Parts bookmarks;
    // The service itself warms the list from the cache while the local server is away.
    BookmarkService& saves;
    // The smart collections the library browser lists.
    LibraryComposition& library;
    SelfHostServices& selfHost;
    // A copy into this computer's server shows in the library once it has finished.
    LibraryMigrator& migrator;
    // A Markdown file opened with the window; the notes area, built after this one, imports it.
    std::function<void(const QString& path)> importMarkdown;
  };
  // What the window reads of the areas above this one, handed in by the root once they are built.
  struct WindowPorts {
    NotesPort& notes;
    CanvasesPort& canvases;
    CollectionsPort& collections;
    SmartCollectionsPort& smartCollections;
    ClipboardPort& clipboard;
    // The titles the library shows for the notes and canvases its saves link to.
    WindowLibraryActions::LinkedTitles linkedTitles;
    QStringList launchArguments;
  };

  explicit MainWindowComposition(Context context);
  ~MainWindowComposition();

  // Builds the window's controller and the library browser (once), following this area's commands.
  MainWindowController& openWindow(WindowPorts ports);
  // Ends the library browser and the controller before the ports they read go.
  void closeWindow();

  // Hands the engine the instances behind this area's QML singletons; after openWindow.
  void exposeTo(QQmlEngine& engine);

  MainWindowCommands& commands() { return commands_; }
  BookmarkSavesPort& saves() { return *savesPort_; }
  WindowServices& services() { return *services_; }
  MainWindowController& window() { return *window_; }
  LibraryBrowser& library() { return *library_; }

 private:
  // The library browser over the saves; the cache of the saves and of the ports' lists shows while
  // the local server starts or is away.
  void composeLibrary(WindowPorts& ports);

  DataComposition& data_;
  ShellComposition& shell_;
  BookmarkService& saves_;
  LibraryComposition& libraryStore_;
  SelfHostServices& selfHost_;
  LibraryMigrator& migrator_;
  MainWindowCommands commands_;
  std::unique_ptr<SavesDetailSource> detail_;
  std::unique_ptr<BookmarkSavesPort> savesPort_;
  std::unique_ptr<WindowServices> services_;
  std::unique_ptr<SessionAccountPort> account_;
  std::unique_ptr<MainWindowController> window_;
  std::unique_ptr<BookmarkLibrarySource> librarySource_;
  std::unique_ptr<WindowLibraryActions> libraryActions_;
  std::unique_ptr<LibraryBrowser> library_;
};

}  // namespace mivo
