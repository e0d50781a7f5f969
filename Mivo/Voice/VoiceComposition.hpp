// VoiceComposition: hold-to-talk voice commands and the global hot keys, built once by the
// composition root over the real services: the key grabs and their launch, handler and quit
// steps; the controller over PocketSphinx dictation, the router (cloud, LM Studio, the agents,
// the on-device model), the executor (capture service, bookmarks, notes, Ask, the browser
// bridge, the desktop) and the confirmed task run; the chirps; the floating panel; and the
// tray popover's voice section. Main thread.
#pragma once

#include <QIODevice>
#include <QObject>
#include <functional>
#include <memory>

class QQmlEngine;

namespace mivo {

class AppCommands;
class AppLifecycle;
class BookmarkAsk;
class BookmarkWrites;
class BrowserBridgeServer;
class CaptureService;
class ChirpPlayer;
class ConfirmedTaskRun;
class HotKeyManager;
class IngestTools;
class LinuxDesktopControl;
class LocalAIComposition;
class MenuBarVoiceCommands;
class MivoBackgroundAIService;
class NoteService;
class PocketSphinxSpeechRecognizer;
class QuickSave;
class ScreenCapture;
class SystemVoiceClock;
class UserDefaults;
class V2DynamicAPI;
class VoiceCommandController;
class VoiceCommandExecutor;
class VoiceCommandHUD;
class VoiceCommandRouter;
class VoiceDictation;
class XcbKeyGrabber;
struct VoiceCommandContext;

class VoiceComposition {
 public:
  struct Context {
    UserDefaults& defaults;
    AppLifecycle& lifecycle;
    AppCommands& commands;
    V2DynamicAPI& dynamicAPI;
    LocalAIComposition& localAI;
    MivoBackgroundAIService& backgroundAI;
    // The bookmark service's writes (a save, a save's detail) and its Ask.
    BookmarkWrites& writes;
    BookmarkAsk& ask;
    NoteService& notes;
    CaptureService& capture;
    BrowserBridgeServer& bridge;
    QuickSave& quickSave;
    ScreenCapture& screens;
    // The whisper tool of the media ingestion, for the final pass over a command.
    const IngestTools& tools;
    std::function<std::unique_ptr<QIODevice>()> audioInput;  // the default audio input when empty
  };

  explicit VoiceComposition(Context context);
  ~VoiceComposition();

  VoiceCommandController& controller() { return *controller_; }
  HotKeyManager& hotKeys() { return *hotKeys_; }
  MenuBarVoiceCommands& menuBarPort() { return *menuBarPort_; }
  VoiceCommandHUD* hud() { return hud_.get(); }
  // A click on the tray icon: ends a latched listen and answers true, else answers false (the
  // popover opens).
  bool takeTrayClick();
  // The quit: ends a command under way and its listening; nothing listens again.
  void stopListening();
  // Hands QML the controller and makes the panel over this engine.
  void exposeTo(QQmlEngine& engine);

 private:
  VoiceCommandContext captureContext() const;

  Context context_;
  std::unique_ptr<XcbKeyGrabber> grabber_;
  std::unique_ptr<HotKeyManager> hotKeys_;
  std::unique_ptr<LinuxDesktopControl> desktop_;
  std::unique_ptr<SystemVoiceClock> clock_;
  std::unique_ptr<ChirpPlayer> chirps_;
  std::unique_ptr<PocketSphinxSpeechRecognizer> speech_;
  std::unique_ptr<VoiceDictation> dictation_;
  std::unique_ptr<VoiceCommandRouter> router_;
  std::unique_ptr<VoiceCommandExecutor> executor_;
  std::unique_ptr<ConfirmedTaskRun> confirmedTasks_;
  std::unique_ptr<VoiceCommandController> controller_;
  std::unique_ptr<MenuBarVoiceCommands> menuBarPort_;
  std::unique_ptr<VoiceCommandHUD> hud_;
};

}  // namespace mivo
