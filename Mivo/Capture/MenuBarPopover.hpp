// MenuBarPopover: the state and actions of the tray popover, QML singleton `TrayPopover`. It chooses
// the face (the capture face while the library can be used: signed in, or the self-hosted
// backend chosen, whatever its server is doing; the sign-in face otherwise), hands drops and chosen files to
// the capture service with its current destination and shows that service's progress and result in one status
// row. The voice-memo recorder, voice commands and background AI access are optional ports
// (MenuBarPorts.hpp): without one its section shows that it is not available. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <optional>

#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo {

class CaptureService;
class MenuBarVoiceMemos;
class MenuBarVoiceCommands;
class MenuBarCompanionAccess;
class UserDefaults;

// "%d:%02d" minutes and seconds of a running memo; minutes are not folded into hours.
QString recordingTimeText(double elapsedSeconds);
// The background AI provider's name and symbol ("lmStudio", "selectedCLI", "onDevice").
QString companionProviderName(const QString& provider);
QString companionProviderSymbol(const QString& provider);
// The paired phone's status text and symbol for a connection state (MenuBarCompanionAccess).
QString phoneStatusText(const QString& state, bool accessEnabled);
QString phoneStatusSymbol(const QString& state);

class MenuBarPopover : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TrayPopover)
  QML_SINGLETON
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
  Q_PROPERTY(QString signInError READ signInError NOTIFY signInErrorChanged)
  Q_PROPERTY(QString destinationTitle READ destinationTitle NOTIFY destinationTitleChanged)
  Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
  // "progress", "error", "success" or "none", with the row's text.
  Q_PROPERTY(QString statusKind READ statusKind NOTIFY statusKindChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(bool voiceMemosAvailable READ voiceMemosAvailable CONSTANT)
  Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
  Q_PROPERTY(QString recordingTime READ recordingTime NOTIFY recordingTimeChanged)
  Q_PROPERTY(bool voiceCommandsAvailable READ voiceCommandsAvailable CONSTANT)
  Q_PROPERTY(bool hotKeysAvailable READ hotKeysAvailable NOTIFY hotKeysAvailableChanged)
  Q_PROPERTY(bool playsChirps READ playsChirps WRITE setPlaysChirps NOTIFY playsChirpsChanged)
  // The "Understood by" choice: shown while offered, "Local AI" when routesLocally.
  Q_PROPERTY(bool offersRouterChoice READ offersRouterChoice NOTIFY offersRouterChoiceChanged)
  Q_PROPERTY(bool routesLocally READ routesLocally WRITE setRoutesLocally NOTIFY routesLocallyChanged)
  Q_PROPERTY(bool aiAccessAvailable READ aiAccessAvailable CONSTANT)
  Q_PROPERTY(bool aiAccessEnabled READ aiAccessEnabled WRITE setAIAccessEnabled NOTIFY aiAccessEnabledChanged)
  Q_PROPERTY(QString aiHealthText READ aiHealthText NOTIFY aiHealthTextChanged)
  // The section's detail rows, shown while expanded ("menubar.ai-access.expanded").
  Q_PROPERTY(
      bool aiAccessExpanded READ aiAccessExpanded WRITE setAIAccessExpanded NOTIFY aiAccessExpandedChanged)
  // "Off", or the provider's name and the phone's status.
  Q_PROPERTY(QString aiSubtitle READ aiSubtitle NOTIFY aiSubtitleChanged)
  // "ready", "unavailable", "off" or "checking" (the dots' colour), and the provider row's words.
  Q_PROPERTY(QString aiHealthKind READ aiHealthKind NOTIFY aiHealthKindChanged)
  Q_PROPERTY(QString aiHealthDetail READ aiHealthDetail NOTIFY aiHealthDetailChanged)
  Q_PROPERTY(QString aiProvider READ aiProvider WRITE setAIProvider NOTIFY aiProviderChanged)
  Q_PROPERTY(QString aiProviderSymbol READ aiProviderSymbol NOTIFY aiProviderSymbolChanged)
  // The command-line agents ({"id", "name"}) and the chosen one's id.
  Q_PROPERTY(QVariantList aiAgents READ aiAgents NOTIFY aiAgentsChanged)
  Q_PROPERTY(QString aiAgent READ aiAgent WRITE setAIAgent NOTIFY aiAgentChanged)
  // The phone's connection state (MenuBarCompanionAccess), its text and symbol.
  Q_PROPERTY(QString aiPhoneState READ aiPhoneState NOTIFY aiPhoneStateChanged)
  Q_PROPERTY(QString aiPhoneText READ aiPhoneText NOTIFY aiPhoneTextChanged)
  Q_PROPERTY(QString aiPhoneSymbol READ aiPhoneSymbol NOTIFY aiPhoneSymbolChanged)

 public:
  struct Dependencies {
    CaptureService& capture;
    std::function<bool()> libraryAvailable;
    std::function<QString()> signInError;  // empty when there is none
    std::function<void()> signIn;
    std::function<QList<QUrl>()> chooseFiles;  // empty when cancelled
    std::function<void()> openWindow;
    std::function<void()> openSettings;
    std::function<void()> quit;
    MenuBarVoiceMemos* voiceMemos = nullptr;
    MenuBarVoiceCommands* voiceCommands = nullptr;
    MenuBarCompanionAccess* companion = nullptr;
    UserDefaults* defaults = nullptr;  // keeps the section's expansion; none: for this run only
  };

  explicit MenuBarPopover(Dependencies dependencies, QObject* parent = nullptr);
  static MenuBarPopover* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<MenuBarPopover>(engine);
  }

  bool signedIn() const { return deps_.libraryAvailable(); }
  QString signInError() const { return deps_.signInError(); }
  QString destinationTitle() const;
  bool isSaving() const;
  QString statusKind() const;
  QString statusText() const;
  bool voiceMemosAvailable() const { return deps_.voiceMemos != nullptr; }
  bool isRecording() const;
  QString recordingTime() const;
  bool voiceCommandsAvailable() const { return deps_.voiceCommands != nullptr; }
  bool hotKeysAvailable() const;
  bool playsChirps() const;
  void setPlaysChirps(bool on);
  bool offersRouterChoice() const;
  bool routesLocally() const;
  void setRoutesLocally(bool local);
  bool aiAccessAvailable() const { return deps_.companion != nullptr; }
  bool aiAccessEnabled() const;
  void setAIAccessEnabled(bool on);
  QString aiHealthText() const;
  bool aiAccessExpanded() const;
  void setAIAccessExpanded(bool expanded);
  QString aiSubtitle() const;
  QString aiHealthKind() const;
  QString aiHealthDetail() const;
  QString aiProvider() const;
  void setAIProvider(const QString& provider);
  QString aiProviderSymbol() const { return companionProviderSymbol(aiProvider()); }
  QVariantList aiAgents() const;
  QString aiAgent() const;
  void setAIAgent(const QString& id);
  QString aiPhoneState() const;
  QString aiPhoneText() const { return phoneStatusText(aiPhoneState(), aiAccessEnabled()); }
  QString aiPhoneSymbol() const { return phoneStatusSymbol(aiPhoneState()); }

  // Each starts the capture and returns at once; false (nothing started) for an empty list.
  Q_INVOKABLE bool dropURLs(const QList<QUrl>& urls);
  Q_INVOKABLE bool dropTexts(const QStringList& texts);
  Q_INVOKABLE bool dropImage(const QByteArray& data);
  Q_INVOKABLE void attach();
  // Starts a memo (clearing the last result) or stops it and saves it.
  Q_INVOKABLE void toggleVoiceMemo();
  Q_INVOKABLE void refreshAIAccess();
  Q_INVOKABLE void openMivo();
  Q_INVOKABLE void openSettings();
  Q_INVOKABLE void signIn();
  Q_INVOKABLE void quit();

 public Q_SLOTS:
  // The sign-in state or the backend changed.
  void accountChanged() { Q_EMIT changed(); }

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void signedInChanged();
  void signInErrorChanged();
  void destinationTitleChanged();
  void isSavingChanged();
  void statusKindChanged();
  void statusTextChanged();
  void isRecordingChanged();
  void recordingTimeChanged();
  void hotKeysAvailableChanged();
  void playsChirpsChanged();
  void offersRouterChoiceChanged();
  void routesLocallyChanged();
  void aiAccessEnabledChanged();
  void aiHealthTextChanged();
  void aiAccessExpandedChanged();
  void aiSubtitleChanged();
  void aiHealthKindChanged();
  void aiHealthDetailChanged();
  void aiProviderChanged();
  void aiProviderSymbolChanged();
  void aiAgentsChanged();
  void aiAgentChanged();
  void aiPhoneStateChanged();
  void aiPhoneTextChanged();
  void aiPhoneSymbolChanged();
  // The popover should close (the main window comes forward).
  void dismissRequested();

 private:
  std::optional<QString> recorderError() const;

  Dependencies deps_;
  bool expanded_ = false;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
