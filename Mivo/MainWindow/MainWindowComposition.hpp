// MainWindowComposition: the main window's services as the composition root builds them: the
// commands the shell's hub forwards to the window, the saves' port, the window's services (web
// links, files opened with the window, the backend switch) and, in the root's last turn, the
// window's controller over the ports of the areas above this one. Main thread.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "MainWindow/BookmarkSavesPort.hpp"
#include "MainWindow/MainWindowCommands.hpp"

class QQmlEngine;

namespace mivo {

class AccountPort;
class CanvasesPort;
class ClipboardPort;
class CollectionsPort;
class DataComposition;
class MainWindowController;
class NotesPort;
class SavesDetailSource;
class SelfHostServices;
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
    SelfHostServices& selfHost;
    // A Markdown file opened with the window; the notes area, built after this one, imports it.
    std::function<void(const QString& path)> importMarkdown;
  };
  // What the window reads of the areas above this one, handed in by the root once they are built.
  struct WindowPorts {
    AccountPort& account;
    NotesPort& notes;
    CanvasesPort& canvases;
    CollectionsPort& collections;
    SmartCollectionsPort& smartCollections;
    ClipboardPort& clipboard;
    QStringList launchArguments;
  };

  explicit MainWindowComposition(Context context);
  ~MainWindowComposition();

  // Builds the window's controller (once), following this area's commands.
  MainWindowController& openWindow(WindowPorts ports);
  // Ends the controller before the ports it reads go.
  void closeWindow();

  // Hands the engine the instances behind this area's QML singletons; after openWindow.
  void exposeTo(QQmlEngine& engine);

  MainWindowCommands& commands() { return commands_; }
  BookmarkSavesPort& saves() { return *saves_; }
  WindowServices& services() { return *services_; }
  MainWindowController& window() { return *window_; }

 private:
  DataComposition& data_;
  MainWindowCommands commands_;
  std::unique_ptr<SavesDetailSource> detail_;
  std::unique_ptr<BookmarkSavesPort> saves_;
  std::unique_ptr<WindowServices> services_;
  std::unique_ptr<MainWindowController> window_;
};

}  // namespace mivo
