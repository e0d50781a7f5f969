// CaptureComposition: the capture area's services as the composition root builds them: the
// desktop's wish for less motion followed into the theme; the desktop search provider over the
// search index; the copied-link prompt with the clipboard it polls and Ctrl+V's save; screen captures and the
// capture service, whose progress shows as toasts; the browser extension's intake, its local bridge with its
// launch step and the quick save over it; the command-line intents; the import sheet with the platform's file
// panel; and the tray's voice memos through the microphone; in the root's last turn, the tray popover over
// them and the ports of the areas above this one. Main thread.
#pragma once

#include <memory>

#include "Capture/BrowserBridgeServer.hpp"
#include "Capture/ExtensionIntake.hpp"

class QQmlEngine;

namespace mivo {

class AppIntents;
class BookmarkAsk;
class BookmarkClipboardWatcher;
class BookmarkList;
class BookmarkSearch;
class BookmarkWrites;
class CaptureService;
class ClipboardLinkWatcher;
class ClipboardWatcher;
class DataComposition;
class DesktopMotionPreference;
class DesktopSearchIndex;
class GnomeSearchProvider;
class ImportSheet;
class LinuxScreenGrabber;
class MenuBarCompanionAccess;
class MenuBarPopover;
class MenuBarVoiceCommands;
class MenuBarVoiceRecorder;
class PastedLink;
class PcmMemoRecorder;
class QtClipboardSource;
class QtMicrophoneSource;
class QuickSave;
class ScreenCapture;
class ShellComposition;
class Theme;
class ToastManager;

class CaptureComposition {
 public:
  struct Context {
    DataComposition& data;
    ShellComposition& shell;
    Theme& theme;
    ToastManager& toasts;
    // The bookmark service's parts: the writes every capture road saves through, the published
    // list an import's links are checked against, and the search and Ask of the intents.
    BookmarkWrites& writes;
    const BookmarkList& saves;
    BookmarkSearch& search;
    BookmarkAsk& ask;
    const DesktopSearchIndex& searchIndex;
    ExtensionIntake::Options extensionIntake;
    BrowserBridgeServer::Options browserBridge;
  };

  // What the tray popover reads of the areas above this one, handed in by the root.
  struct MenuBarPorts {
    MenuBarVoiceCommands& voiceCommands;
    MenuBarCompanionAccess& companion;
  };

  explicit CaptureComposition(Context context);
  ~CaptureComposition();

  // Builds the tray popover (once); it follows the shell's sign-in state.
  MenuBarPopover& openMenuBar(MenuBarPorts ports);
  // Ends the popover before the ports it reads go.
  void closeMenuBar();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  // The copied-link prompt, which the window's clipboard port reads.
  ClipboardLinkWatcher& clipboardPrompt();
  ScreenCapture& screens() { return *screens_; }
  CaptureService& capture() { return *capture_; }
  ExtensionIntake& extensionIntake() { return *extensionIntake_; }
  BrowserBridgeServer& browserBridge() { return *browserBridge_; }
  QuickSave& quickSave() { return *quickSave_; }
  // Command-line intents handed over by later starts; the root says when they may run.
  AppIntents& intents() { return *intents_; }
  ImportSheet& importSheet() { return *importSheet_; }
  MenuBarVoiceRecorder& voiceMemos() { return *voiceMemos_; }
  MenuBarPopover& menuBar() { return *menuBar_; }

 private:
  DataComposition& data_;
  ShellComposition& shell_;
  std::unique_ptr<DesktopMotionPreference> motion_;
  std::unique_ptr<GnomeSearchProvider> searchProvider_;
  std::unique_ptr<BookmarkClipboardWatcher> clipboardPrompt_;
  std::unique_ptr<QtClipboardSource> clipboard_;
  std::unique_ptr<ClipboardWatcher> clipboardPolling_;
  std::unique_ptr<PastedLink> pastedLink_;  // Ctrl+V outside a text field
  std::unique_ptr<LinuxScreenGrabber> screenGrabber_;
  std::unique_ptr<ScreenCapture> screens_;
  std::unique_ptr<CaptureService> capture_;
  std::unique_ptr<ExtensionIntake> extensionIntake_;
  std::unique_ptr<BrowserBridgeServer> browserBridge_;
  std::unique_ptr<QuickSave> quickSave_;
  std::unique_ptr<AppIntents> intents_;
  std::unique_ptr<ImportSheet> importSheet_;
  std::unique_ptr<QtMicrophoneSource> microphone_;
  std::unique_ptr<PcmMemoRecorder> memoRecorder_;
  std::unique_ptr<MenuBarVoiceRecorder> voiceMemos_;
  std::unique_ptr<MenuBarPopover> menuBar_;
};

}  // namespace mivo
