/*
 * Gathers the state of capture, voice memos, voice commands and the AI companion into one set of
 * properties, and hands the user's actions back to them. The getters ask those services on every
 * read; what is kept here is whether the AI section is expanded. Their change notices all meet in
 * one `changed` signal, which the notifier follows for the listed properties. The voice and
 * companion ports may be null, and their getters then give a fixed resting value. The free
 * functions turn seconds and state keys into labels and symbol names.
 */
#include "Capture/MenuBarPopover.hpp"

#include <cmath>
#include <limits>

#include "Capture/CaptureService.hpp"
#include "Capture/MenuBarPorts.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

QString recordingTimeText(double elapsedSeconds) {
  // The clock never runs backwards or past the integer range; anything else shows as 0:00.
  if (!std::isfinite(elapsedSeconds) || elapsedSeconds < 0 ||
      elapsedSeconds >= double(std::numeric_limits<int>::max()))
    return QStringLiteral("0:00");
  // The range check has to come before this cast, since converting NaN or a value beyond int is
  // undefined in C++. The fraction is cut, not rounded, and minutes are not split into hours:
  // 3725.9 becomes 3725 and shows as 62:05.
  const int whole = static_cast<int>(elapsedSeconds);
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

namespace {

constexpr auto kExpandedKey = "menubar.ai-access.expanded";

}  // namespace

// Any key but the first two, an empty one included, reads as LM Studio, which matches the
// "lmStudio" that aiProvider() gives without a companion. companionProviderSymbol tests the same
// keys, so a new provider needs a branch in both.
QString companionProviderName(const QString& provider) {
  if (provider == u"selectedCLI") return QStringLiteral("Selected CLI");
  if (provider == u"onDevice") return QStringLiteral("On-device");
  return QStringLiteral("LM Studio");
}

QString companionProviderSymbol(const QString& provider) {
  if (provider == u"selectedCLI") return QStringLiteral("terminal");
  if (provider == u"onDevice") return QStringLiteral("cpu");
  return QStringLiteral("server.rack");
}

// `accessEnabled` counts only when no state matches: "stopped" reads "Not paired" with access on
// and "Background off" with it off. A known state keeps its text either way.
QString phoneStatusText(const QString& state, bool accessEnabled) {
  if (state == u"needsPairing") return QStringLiteral("Pair in Settings");
  if (state == u"connecting") return QStringLiteral("Connecting…");
  if (state == u"waitingForPeer") return QStringLiteral("Waiting for paired iPhone");
  if (state == u"connected") return QStringLiteral("Connected");
  if (state == u"failed") return QStringLiteral("Connection unavailable");
  return accessEnabled ? QStringLiteral("Not paired") : QStringLiteral("Background off");
}

QString phoneStatusSymbol(const QString& state) {
  if (state == u"needsPairing") return QStringLiteral("qrcode");
  if (state == u"connecting") return QStringLiteral("arrow.triangle.2.circlepath");
  if (state == u"waitingForPeer") return QStringLiteral("iphone.badge.play");
  if (state == u"connected") return QStringLiteral("iphone.and.arrow.forward");
  if (state == u"failed") return QStringLiteral("exclamationmark.triangle.fill");
  return QStringLiteral("iphone.slash");
}

// The ports are tested for null before use, but the callbacks for choosing files, opening windows,
// signing in and quitting are called unchecked, so the caller must supply them.
MenuBarPopover::MenuBarPopover(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
  // Only the exact text "true" expands the section; any other stored value leaves it folded.
  if (deps_.defaults)
    expanded_ = deps_.defaults->string(QString::fromLatin1(kExpandedKey)) == QStringLiteral("true");
  connect(&deps_.capture, &CaptureService::changed, this, &MenuBarPopover::changed);
  const auto notify = [this] { Q_EMIT changed(); };
  if (deps_.voiceMemos) deps_.voiceMemos->setObserver(notify);
  if (deps_.voiceCommands) deps_.voiceCommands->setObserver(notify);
  if (deps_.companion) deps_.companion->setObserver(notify);
  // These names must match the declared properties. One that depends on the services has to be
  // listed here as well, because `changed` is the only signal the code in this file emits for a
  // new value.
  notifier_.follow(
      &MenuBarPopover::changed,
      {"signedIn",           "signInError",   "destinationTitle", "isSaving",         "statusKind",
       "statusText",         "isRecording",   "recordingTime",    "hotKeysAvailable", "playsChirps",
       "offersRouterChoice", "routesLocally", "aiAccessEnabled",  "aiHealthText",     "aiAccessExpanded",
       "aiSubtitle",         "aiHealthKind",  "aiHealthDetail",   "aiProvider",       "aiProviderSymbol",
       "aiAgents",           "aiAgent",       "aiPhoneState",     "aiPhoneText",      "aiPhoneSymbol"});
}

QString MenuBarPopover::destinationTitle() const {
  // One destination exists; its key names it.
  return deps_.capture.destination() == QLatin1String("bookmarks") ? QStringLiteral("Bookmarks")
                                                                   : deps_.capture.destination();
}

bool MenuBarPopover::isSaving() const { return deps_.capture.isSaving(); }

std::optional<QString> MenuBarPopover::recorderError() const {
  return deps_.voiceMemos ? deps_.voiceMemos->errorMessage() : std::nullopt;
}

// The order sets the priority: a save under way hides a recorder error, and a recorder error hides
// the capture's own message, even a success. statusText() tests in the same order, so kind and
// text describe the same thing; change both together.
QString MenuBarPopover::statusKind() const {
  if (isSaving()) return QStringLiteral("progress");
  const std::optional<QString> recorder = recorderError();
  if (recorder) return QStringLiteral("error");
  if (!deps_.capture.message()) return QStringLiteral("none");
  return deps_.capture.messageIsError() ? QStringLiteral("error") : QStringLiteral("success");
}

QString MenuBarPopover::statusText() const {
  // A save that has set no message yet still gets a line of text beside its progress state.
  if (isSaving()) return deps_.capture.message().value_or(QStringLiteral("Adding to Mivo…"));
  if (const std::optional<QString> recorder = recorderError()) return *recorder;
  return deps_.capture.messageText();
}

bool MenuBarPopover::isRecording() const { return deps_.voiceMemos && deps_.voiceMemos->isRecording(); }

QString MenuBarPopover::recordingTime() const {
  return recordingTimeText(deps_.voiceMemos ? deps_.voiceMemos->elapsedSeconds() : 0);
}

bool MenuBarPopover::hotKeysAvailable() const {
  return deps_.voiceCommands && deps_.voiceCommands->hotKeysAvailable();
}

bool MenuBarPopover::playsChirps() const { return deps_.voiceCommands && deps_.voiceCommands->playsChirps(); }

void MenuBarPopover::setPlaysChirps(bool on) {
  if (deps_.voiceCommands) deps_.voiceCommands->setPlaysChirps(on);
}

bool MenuBarPopover::offersRouterChoice() const {
  return deps_.voiceCommands && deps_.voiceCommands->offersRouterChoice();
}

bool MenuBarPopover::routesLocally() const {
  return deps_.voiceCommands && deps_.voiceCommands->routesLocally();
}

void MenuBarPopover::setRoutesLocally(bool local) {
  if (deps_.voiceCommands) deps_.voiceCommands->setRoutesLocally(local);
}

bool MenuBarPopover::aiAccessEnabled() const { return deps_.companion && deps_.companion->isEnabled(); }

// Like the other setters that forward to a port, this emits nothing itself; the new value is
// announced when the port calls the observer set in the constructor.
void MenuBarPopover::setAIAccessEnabled(bool on) {
  if (deps_.companion) deps_.companion->setEnabled(on);
}

QString MenuBarPopover::aiHealthText() const {
  return deps_.companion ? deps_.companion->healthText() : QString();
}

bool MenuBarPopover::aiAccessExpanded() const { return expanded_; }

void MenuBarPopover::setAIAccessExpanded(bool expanded) {
  // Setting the same value again neither writes the defaults nor emits, so a two-way binding
  // settles after one round.
  if (expanded == expanded_) return;
  expanded_ = expanded;
  if (deps_.defaults)
    deps_.defaults->setString(QString::fromLatin1(kExpandedKey),
                              expanded ? QStringLiteral("true") : QStringLiteral("false"));
  // Emitted after the field is set, so a handler that reads the property back gets the new value.
  Q_EMIT changed();
}

// With access on, this joins provider and phone state, as in "LM Studio · Connected".
QString MenuBarPopover::aiSubtitle() const {
  if (!aiAccessEnabled()) return QStringLiteral("Off");
  return companionProviderName(aiProvider()) + QStringLiteral(" · ") + aiPhoneText();
}

QString MenuBarPopover::aiHealthKind() const {
  return deps_.companion ? deps_.companion->healthKind() : QStringLiteral("off");
}

QString MenuBarPopover::aiHealthDetail() const {
  return deps_.companion ? deps_.companion->healthDetail() : QString();
}

QString MenuBarPopover::aiProvider() const {
  return deps_.companion ? deps_.companion->provider() : QStringLiteral("lmStudio");
}

void MenuBarPopover::setAIProvider(const QString& provider) {
  if (deps_.companion) deps_.companion->setProvider(provider);
}

QVariantList MenuBarPopover::aiAgents() const {
  return deps_.companion ? deps_.companion->agents() : QVariantList();
}

QString MenuBarPopover::aiAgent() const {
  return deps_.companion ? deps_.companion->selectedAgent() : QString();
}

void MenuBarPopover::setAIAgent(const QString& id) {
  if (deps_.companion) deps_.companion->chooseAgent(id);
}

// "stopped" matches no branch of phoneStatusText or phoneStatusSymbol, so a missing companion
// falls to their last lines.
QString MenuBarPopover::aiPhoneState() const {
  return deps_.companion ? deps_.companion->phoneState() : QStringLiteral("stopped");
}

// True means the drop was taken, not that it was saved: the capture's result is not looked at
// here, and the outcome shows through statusKind() and statusText(). The other two drop methods
// work the same way.
bool MenuBarPopover::dropURLs(const QList<QUrl>& urls) {
  if (urls.isEmpty()) return false;
  auto run = deps_.capture.capture(urls);
  return true;
}

bool MenuBarPopover::dropTexts(const QStringList& texts) {
  if (texts.isEmpty()) return false;
  auto run = deps_.capture.captureText(texts);
  return true;
}

bool MenuBarPopover::dropImage(const QByteArray& data) {
  if (data.isEmpty()) return false;
  auto run = deps_.capture.captureImageData({data});
  return true;
}

void MenuBarPopover::attach() {
  // Tested before the file chooser opens, so the user is not asked for files while a save or a
  // recording is under way.
  if (isSaving() || isRecording()) return;
  const QList<QUrl> files = deps_.chooseFiles();
  if (files.isEmpty()) return;
  auto run = deps_.capture.capture(files);
}

void MenuBarPopover::toggleVoiceMemo() {
  if (!deps_.voiceMemos || isSaving()) return;
  // One button serves both directions, and the recorder's own state decides which, so no flag here
  // can drift from it.
  if (deps_.voiceMemos->isRecording()) {
    auto run = deps_.voiceMemos->stopAndSave();
    return;
  }
  // Clears the last capture's message before recording starts; otherwise an old "success" or
  // "error" would stay on show during the new memo. The stop branch returns earlier and leaves the
  // message alone.
  deps_.capture.setMessage(std::nullopt, false);
  auto run = deps_.voiceMemos->startRecording();
}

void MenuBarPopover::refreshAIAccess() {
  if (deps_.companion) deps_.companion->refresh();
}

void MenuBarPopover::openMivo() {
  Q_EMIT dismissRequested();
  deps_.openWindow();
}

// The popover is asked to close first, then the main window opens, and the settings come last,
// once the window has been requested.
void MenuBarPopover::openSettings() {
  Q_EMIT dismissRequested();
  deps_.openWindow();
  deps_.openSettings();
}

void MenuBarPopover::signIn() { deps_.signIn(); }

void MenuBarPopover::quit() { deps_.quit(); }

}  // namespace mivo
