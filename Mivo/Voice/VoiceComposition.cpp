/*
 * Builds the objects behind voice commands and joins them to the rest of the application through
 * callbacks. A hot key starts the controller, which takes dictated text through the router to a
 * tool call and through the executor to an outcome, with agent tasks going to their own runner.
 * Most callbacks read settings and services when they are called, so a changed preference counts
 * from the next command. They hold references to the context's services and to this object, which
 * must therefore outlive any command under way. Teardown silences signals first and then cancels
 * the work.
 */
#include "Voice/VoiceComposition.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QTemporaryDir>

#include "Bookmarks/BookmarkAsk.hpp"
#include "Bookmarks/BookmarkWrites.hpp"
#include "Capture/BrowserBridgeServer.hpp"
#include "Capture/CaptureService.hpp"
#include "Capture/MenuBarPorts.hpp"
#include "Capture/QuickSave.hpp"
#include "Capture/ScreenCapture.hpp"
#include "Capture/ScreenshotFolder.hpp"
#include "Data/BackendMode.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/ServiceError.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Home/PocketSphinxSpeechRecognizer.hpp"
#include "Ingest/IngestTools.hpp"
#include "Ingest/Transcription.hpp"
#include "LocalAI/Companion/LocalAIGenerationCoordinator.hpp"
#include "LocalAI/Companion/MivoBackgroundAIService.hpp"
#include "LocalAI/LocalAIComposition.hpp"
#include "LocalAI/Models/OnDeviceModelStatus.hpp"
#include "LocalAI/PocketSphinxDecoder.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "LocalAI/VoiceTranscription.hpp"
#include "LocalAI/WhisperModelSearch.hpp"
#include "Notes/NoteService.hpp"
#include "Platform/SelfHostTools.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "Shell/AppCommands.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Voice/ChirpPlayer.hpp"
#include "Voice/ConfirmedTaskRun.hpp"
#include "Voice/HotKeyManager.hpp"
#include "Voice/LinuxDesktopControl.hpp"
#include "Voice/VoiceClock.hpp"
#include "Voice/VoiceCommandController.hpp"
#include "Voice/VoiceCommandExecutor.hpp"
#include "Voice/VoiceCommandHUD.hpp"
#include "Voice/VoiceCommandRouter.hpp"
#include "Voice/VoiceDictation.hpp"
#include "Voice/VoiceRouterBackend.hpp"
#include "Voice/XcbKeyGrabber.hpp"

namespace mivo {

namespace {

// The tray popover's voice section: the hot keys' state, the chirp switch and the router choice.
class VoiceMenuBarPort final : public MenuBarVoiceCommands {
 public:
  VoiceMenuBarPort(VoiceCommandController& controller, HotKeyManager& keys, UserDefaults& defaults)
      : controller_(controller), keys_(keys), defaults_(defaults) {
    // The port is not a QObject, so the sender stands in as the receiver and the connection does
    // not end with the port. It has to be cut before the port goes, which the composition's
    // destructor does.
    QObject::connect(&controller_, &VoiceCommandController::changed, &controller_, [this] { notify(); });
    QObject::connect(&keys_, &HotKeyManager::installedChanged, &keys_, [this] { notify(); });
  }
  bool hotKeysAvailable() const override { return keys_.isInstalled(); }
  bool playsChirps() const override { return controller_.playsChirps(); }
  void setPlaysChirps(bool on) override { controller_.setPlaysChirps(on); }
  // On a self-hosted backend the popover has no choice between cloud and local to offer.
  bool offersRouterChoice() const override { return !isSelfHostedBackend(defaults_); }
  bool routesLocally() const override {
    return currentVoiceRouterBackend(defaults_) == VoiceRouterBackend::local;
  }
  void setRoutesLocally(bool local) override {
    // Choosing the current setting again writes nothing and tells no one.
    if (local == routesLocally()) return;
    storeVoiceRouterBackend(defaults_, local ? VoiceRouterBackend::local : VoiceRouterBackend::cloud);
    // The choice goes straight into the user defaults and not through the controller or the hot
    // keys, so the observer is told here.
    notify();
  }
  void setObserver(std::function<void()> changed) override { observer_ = std::move(changed); }

 private:
  void notify() {
    // Signals may arrive before the popover has set an observer.
    if (observer_) observer_();
  }
  VoiceCommandController& controller_;
  HotKeyManager& keys_;
  UserDefaults& defaults_;
  std::function<void()> observer_;
};

bool backgroundAIEnabled(const UserDefaults& defaults) {
  // A setting that was never stored counts as off.
  return selfhost::readBool(defaults, QString::fromLatin1(kCompanionEnabledKey)).value_or(false);
}

QString providerName(MivoCompanionProvider provider, const SystemLocalCLIService& agents) {
  switch (provider) {
    case MivoCompanionProvider::lmStudio:
      return QStringLiteral("LM Studio");
    case MivoCompanionProvider::selectedCLI:
      return agents.selectedProvider().name;
    case MivoCompanionProvider::onDevice:
      return QStringLiteral("On-device model");
  }
  // Empty for a value outside the three cases.
  return {};
}

}  // namespace

// The parameter is moved into the member first, and the rest is built from the member. The hot key
// manager keeps to the grabber made just before it, so their order matters. After that come
// dictation, router, executor, task runner and controller, then the tray port, which binds to the
// finished controller and hot keys. No hot key is installed here; that waits for the launch steps
// registered at the end.
VoiceComposition::VoiceComposition(Context context)
    : context_(std::move(context)),
      grabber_(std::make_unique<XcbKeyGrabber>()),
      hotKeys_(std::make_unique<HotKeyManager>(*grabber_)),
      desktop_(std::make_unique<LinuxDesktopControl>()),
      clock_(std::make_unique<SystemVoiceClock>()),
      chirps_(std::make_unique<ChirpPlayer>()),
      speech_(std::make_unique<PocketSphinxSpeechRecognizer>(PocketSphinxDecoder::defaultModelFolder(),
                                                             context_.audioInput)) {
  UserDefaults& defaults = context_.defaults;
  // With the whisper provider chosen, a model and the tool found, the command's 16 kHz WAV capture
  // is transcribed again after release, in an owner-only folder of its own.
  dictation_ = std::make_unique<VoiceDictation>(
      *speech_,
      VoiceDictation::WhisperPass{
          [&defaults, &tools = context_.tools]() -> QCoro::Task<bool> {
            // The stored choice and the model are checked before the tool is looked for, so the
            // awaited search is skipped when whisper could not run anyway.
            if (storedVoiceTranscriptionProvider(defaults) != VoiceTranscriptionProvider::whisper ||
                !resolveWhisperModel(defaults).has_value())
              co_return false;
            co_return (co_await tools.locate(SelfHostTool::whisper)).has_value();
          },
          [&defaults, &tools = context_.tools](QString wav) -> QCoro::Task<std::optional<QString>> {
            // Looked up again, because the model may have been removed or changed since the check
            // that allowed this pass.
            const auto model = resolveWhisperModel(defaults);
            // The folder is deleted with this local, so it must live until the transcription has
            // been awaited. A model or folder that is missing gives no text instead of an error.
            QTemporaryDir work(QDir::tempPath() + QStringLiteral("/voice-command-whisper-XXXXXX"));
            if (!model || !work.isValid()) co_return std::nullopt;
            QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            WhisperModelLocation location = *model;
            QString directory = work.path();
            const std::optional<QString> text =
                co_await ingest::runWhisper(tools, std::move(wav), std::move(location), std::move(directory));
            co_return text;
          }});

  VoiceCommandRouter::Dependencies route;
  // A function and not a value: the router asks on each command, so switching between cloud and
  // local needs no rebuild.
  route.backend = [&defaults] { return currentVoiceRouterBackend(defaults); };
  route.backgroundAIEnabled = [&defaults] { return backgroundAIEnabled(defaults); };
  route.provider = [&defaults] { return configuredCompanionProvider(defaults); };
  route.captureContext = [this] { return captureContext(); };
  route.cloud = [&api = context_.dynamicAPI](QJsonObject body) -> QCoro::Task<QJsonValue> {
    QString path = QStringLiteral("voice/commands");
    // The request layer takes and returns variants while the router speaks JSON, so the body is
    // converted here and the answer converted back below.
    QVariantMap map = body.toVariantMap();
    const QVariant answer = co_await api.post(std::move(path), std::move(map));
    co_return QJsonValue::fromVariant(answer);
  };
  route.lmStudio = [&lm = context_.localAI.lmStudio()](std::vector<LMStudioChatMessage> messages,
                                                       QJsonArray tools) {
    return lm.requestToolCall(std::move(messages), std::move(tools));
  };
  // The router dereferences this without a check when the command-line agent is the provider, so
  // it has to be set.
  route.agents = &context_.localAI.systemLocalCLI();
  route.onDeviceReady = [&status = context_.localAI.modelStatus()] { return status.isReady(); };
  route.onDevice = [&model = context_.localAI.onDevice()](QString system, QString prompt, int tokens) {
    // Temperature 0.0 keeps the choice of tool as repeatable as the model allows; the token cap
    // comes from the router.
    return model.generate(std::move(system), std::move(prompt), 0.0, tokens);
  };
  router_ = std::make_unique<VoiceCommandRouter>(std::move(route));

  VoiceCommandExecutor::Dependencies run;
  run.currentTab = [&bridge = context_.bridge]() -> std::optional<VoiceBrowserTab> {
    // No tab is an ordinary answer and is passed on as an empty optional, not as an error.
    if (!bridge.currentTab()) return std::nullopt;
    return VoiceBrowserTab{bridge.currentTab()->url, bridge.currentTab()->title};
  };
  run.save = [&capture = context_.capture](QList<QUrl> urls) -> QCoro::Task<VoiceCaptureResult> {
    // The capture service answers a save while it runs another by doing nothing.
    if (capture.isSaving()) co_return VoiceCaptureResult{VoiceCaptureResult::Kind::busy, std::nullopt};
    // The outcome is read from the service's message afterwards, so an old one has to go first: an
    // error left by an earlier save would make this one look failed.
    capture.setMessage(std::nullopt, false);
    co_await capture.capture(std::move(urls));
    if (capture.messageIsError()) {
      // A failure without words is passed on as no message, so the receiver can tell it from a
      // text worth showing.
      const QString message = capture.messageText();
      co_return VoiceCaptureResult{VoiceCaptureResult::Kind::failed,
                                   message.isEmpty() ? std::nullopt : std::optional<QString>(message)};
    }
    // The default result means saved, without a message.
    co_return VoiceCaptureResult{};
  };
  run.createBookmark = [&writes = context_.writes](QString url, std::optional<QString> note) {
    return writes.createBookmark(std::move(url), std::move(note));
  };
  run.latestScreenshot = []() -> std::optional<QString> {
    const auto url = latestScreenshotURL();
    if (!url) return std::nullopt;
    return url->toLocalFile();
  };
  // Owner-only files in the capture's private folder; the executor deletes each after its save.
  run.captureScreen = [&screens = context_.screens](bool window) {
    return screens.captureScreenToTemporaryFile(window);
  };
  run.createNote = [&notes = context_.notes](QString body) {
    return notes.create(QString(), std::move(body));
  };
  run.ask = [&ask = context_.ask](QString question) { return ask.ask(std::move(question)); };
  run.bridgeConnected = [&bridge = context_.bridge] { return bridge.isAuthorized(); };
  // The request ends with the command that waits for it: the controller's waits, ended as it goes.
  run.requestCollection = [this, &bridge = context_.bridge](std::optional<QString> platform) {
    // The controller does not exist yet when this callback is made. It is reached through `this`
    // at the time of the call, when construction is complete.
    return bridge.requestCollection(std::move(platform), waitsOf(*controller_));
  };
  // Lent, not given: the composition keeps ownership and stops the desktop when voice commands
  // end.
  run.desktop = desktop_.get();
  executor_ = std::make_unique<VoiceCommandExecutor>(std::move(run));

  confirmedTasks_ = std::make_unique<ConfirmedTaskRun>(ConfirmedTaskRun::Dependencies{
      context_.localAI.systemLocalCLI(), [this] { return captureContext(); },
      [&screens = context_.screens] { return screens.captureScreenToTemporaryFile(false); }, 300});

  // The entries are matched to the fields by position, so their order must follow the declaration
  // of the dependencies. The callbacks reach the router, executor, task runner and chirps through
  // `this` and look them up on each call.
  controller_ = std::make_unique<VoiceCommandController>(VoiceCommandController::Dependencies{
      *clock_, *dictation_, defaults,
      [this, &defaults]() -> std::optional<VoicePreflightBlock> {
        const MivoBackgroundAIService& ai = context_.backgroundAI;
        VoicePreflightInputs in;
        // The answers are gathered afresh for each check, and the decision itself is left to
        // voicePreflight, which sees plain values and no services.
        in.localRouter = currentVoiceRouterBackend(defaults) == VoiceRouterBackend::local;
        in.backgroundAIEnabled = backgroundAIEnabled(defaults);
        // Only the unavailable state supplies a message; with any other health the field stays
        // empty.
        if (ai.providerHealth().kind == MivoBackgroundAIService::ProviderHealth::Kind::unavailable)
          in.providerUnavailable = ai.providerHealth().message;
        in.providerName =
            providerName(configuredCompanionProvider(defaults), context_.localAI.systemLocalCLI());
        return voicePreflight(in);
      },
      [this] { return captureContext(); },
      [this](QString text, std::optional<VoiceCommandContext> screen) {
        return router_->route(std::move(text), std::move(screen));
      },
      [this](VoiceToolCall call, std::optional<QString> transcript) {
        return executor_->execute(std::move(call), std::move(transcript));
      },
      [](const VoiceToolCall& call) { return VoiceCommandExecutor::needsConfirmation(call); },
      [this](VoiceToolCall call) { return executor_->executeConfirmed(std::move(call)); },
      [this](QString task, std::function<void(QString)> progress) {
        return confirmedTasks_->run(std::move(task), std::move(progress));
      },
      [this](Chirp chirp) { chirps_->play(chirp); }, [this] { chirps_->stop(); },
      [&writes = context_.writes](QString id) { return writes.refreshBookmarkDetail(std::move(id)); }});
  menuBarPort_ = std::make_unique<VoiceMenuBarPort>(*controller_, *hotKeys_, defaults);

  // Escape is taken from other applications only while a command is under way.
  QObject::connect(controller_.get(), &VoiceCommandController::changed, hotKeys_.get(), [this] {
    // Runs on each change, not just on a change of phase. Once the phase is idle again the key
    // goes back to the other applications; without that they would stay cut off from Escape.
    hotKeys_->setEscapeGrabbed(controller_->phaseValue() != VoiceCommandController::Phase::idle);
  });

  AppLifecycle& lifecycle = context_.lifecycle;
  // The steps are merely registered here and run when the lifecycle reaches them. Their callbacks
  // capture `this`, so the composition must still exist at launch and at termination.
  lifecycle.registerStep(LaunchStep::hotKeyMonitors, [this] { hotKeys_->installMonitors(); });
  lifecycle.registerStep(LaunchStep::hotKeyHandlers, [this] {
    HotKeyManager& keys = *hotKeys_;
    AppCommands& commands = context_.commands;
    keys.onQuickSave = [&commands, &save = context_.quickSave] {
      // The application is brought forward before the save starts.
      commands.activate();
      save.save();
    };
    keys.onQuickSearch = [&commands] { commands.activateAndPost(QStringLiteral("toggleCommandBar")); };
    keys.onAskMivo = [&commands] { commands.activateAndPost(QStringLiteral("toggleAskMivo")); };
    // Press and release are separate events: the first starts listening and the second ends it.
    keys.onPushToTalkBegan = [this] { controller_->beginListening(); };
    keys.onPushToTalkEnded = [this] { controller_->endListening(); };
    keys.onEscape = [this] {
      // False means that no command was under way and nothing was cancelled; true means that the
      // key was used up here.
      if (controller_->phaseValue() == VoiceCommandController::Phase::idle) return false;
      controller_->cancel();
      return true;
    };
  });
  // The counterpart of the launch step that installs the monitors.
  lifecycle.registerStep(TerminationStep::hotKeyMonitors, [this] { hotKeys_->removeMonitors(); });
}

// The popover and the window that observe the controller may be gone already: nothing is told.
VoiceComposition::~VoiceComposition() {
  // Disconnecting comes first because the cancel below can make the controller signal once more,
  // and listeners such as the tray port's observer may point at things already destroyed.
  QObject::disconnect(controller_.get(), nullptr, nullptr, nullptr);
  QObject::disconnect(hotKeys_.get(), nullptr, nullptr, nullptr);
  // The panel holds a reference to the controller, so it goes while the controller is still there.
  hud_.reset();
  controller_->cancel();
  // A desktop program or bus call under way answers while the command that awaits it is still here.
  desktop_->stop();
}

// Answers whether the click ended a latched recording, so the caller can tell a click that was
// used from one that should do its usual work.
bool VoiceComposition::takeTrayClick() { return controller_->stopLatchedListening(); }

// The command is cancelled first, so nothing is left waiting for the desktop or the recognizer
// when these are stopped. Unlike in the destructor the signals stay connected, and the panel and
// the tray can still follow the change.
void VoiceComposition::stopListening() {
  controller_->cancel();
  desktop_->stop();
  speech_->shutDown();
}

// Each part is filled in on its own: without a browser tab or a screenshot those fields keep their
// defaults and the rest still counts. The screenshot is described by name and age; its content is
// not read.
VoiceCommandContext VoiceComposition::captureContext() const {
  VoiceCommandContext context;
  context.frontmostApp = desktop_->frontmostApplication();
  if (const auto& tab = context_.bridge.currentTab()) {
    context.browserURL = tab->url;
    context.browserTitle = tab->title;
  }
  if (const auto shot = latestScreenshotURL()) {
    const QFileInfo info(shot->toLocalFile());
    context.latestScreenshotName = info.fileName();
    const QDateTime modified = info.lastModified();
    // Milliseconds become seconds: a file changed 1500 ms ago has the age 1.5. Without a readable
    // time the age is 1e9 seconds, roughly 31 years, so the file counts as very old and not as
    // just taken.
    context.latestScreenshotAge =
        modified.isValid() ? static_cast<double>(modified.msecsTo(QDateTime::currentDateTime())) / 1000.0
                           : 1e9;
  }
  return context;
}

// Each call offers the controller to the given engine, but the panel is made once and stays with
// the first engine. That engine must outlive the panel, which keeps a reference to it.
void VoiceComposition::exposeTo(QQmlEngine& engine) {
  provideToQml(engine, *controller_);
  if (!hud_) hud_ = std::make_unique<VoiceCommandHUD>(engine, *controller_);
}

}  // namespace mivo
