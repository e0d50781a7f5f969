// The start-up interface of mivo-zuvaduv as the application writes it: which executable, the
// data folder, the command line, the environment and the secrets written to its standard input,
// plus the values whose change makes a running server restart. Secrets (pairing token, library
// key) only ever travel on standard input. Main thread, except the calls that read the keychain
// (which may wait for the user to answer a prompt): those run off the main thread, and the main
// thread hands their answers to `makePlan` and `currentValues`.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

#include "Data/SelfHostSecretStore.hpp"
#include "SelfHost/SelfHostPlatform.hpp"
#include "SelfHost/SelfHostRemoteAccess.hpp"

namespace mivo {

class SelfHostToolSearch;

inline constexpr const char* kZuvaduvPathKey = "selfHost.zuvaduvPath";
inline constexpr const char* kEmbeddingsKey = "selfHost.embeddings";
inline constexpr const char* kEncryptLibraryKey = "selfHost.encryptLibrary";
inline constexpr const char* kCompanionEnabledKey = "localAI.companionEnabled";
inline constexpr const char* kLMStudioBaseURLKey = "localAI.lmStudioBaseURL";
inline constexpr const char* kCompanionProviderKey = "localAI.companionProvider";

// What the launch reads of the local AI bridge, which the Local AI area owns. The default
// stands for a build without that bridge: nothing listens and no provider is available.
class SelfHostLocalAIBridge {
 public:
  virtual ~SelfHostLocalAIBridge() = default;
  virtual bool hasListener() const { return false; }
  virtual void start() {}
  virtual void stop() {}
  virtual std::optional<int> boundPort() const { return std::nullopt; }
  virtual bool isCompanionProviderAvailable() const { return false; }
  virtual QString selectedCLIName() const { return QStringLiteral("the local CLI"); }
  virtual std::optional<QString> onDeviceUnavailableReason() const { return std::nullopt; }
  // The bridge's per-launch bearer secret (hex), handed to the server on its standard input.
  virtual std::optional<QByteArray> bearerToken() const { return std::nullopt; }
};

struct SelfHostExecutable {
  QString path;
  bool insideBundle = false;
};

// The values a running server was launched with; a difference restarts it.
struct SelfHostLaunchValues {
  std::optional<QString> aiEndpoint;
  bool embeddings = true;
  QString relayID;
  QString advertisedHosts;
  QString bindHost;
  QString databaseKey;  // empty without one
  bool operator==(const SelfHostLaunchValues&) const = default;
};

struct SelfHostLaunchPlan {
  SelfHostExecutable executable;
  QStringList arguments;
  QProcessEnvironment environment;
  QByteArray standardInput;  // "NAME=VALUE" lines, closed after writing
  SelfHostLaunchValues values;
};

// A launch that cannot go ahead, with the status text to show.
// What the window says when the keyring holds the pairing token back.
inline constexpr const char* kPairingTokenUnstorable =
    "Mivo could not store its pairing token in the system keyring, so it cannot start your library's "
    "server. Unlock the keyring, or create a default keyring in your desktop's Passwords and Keys "
    "settings, then quit and reopen Mivo.";
inline constexpr const char* kPairingTokenUnreadable =
    "Mivo could not read its pairing token from the system keyring, so it cannot start your library's "
    "server. Unlock the keyring, then quit and reopen Mivo.";

struct SelfHostLaunchRefusal {
  QString message;
  bool keyring = false;  // the system keyring could not read or store a secret
};

// The launch values kept in the keychain.
struct SelfHostSecretValues {
  QString relayID;
  QString databaseKey;  // empty without one
  bool operator==(const SelfHostSecretValues&) const = default;
};

// What a launch reads of the keychain, read in one go off the main thread.
struct SelfHostLaunchSecrets {
  std::optional<QString> pairingToken;  // none when `refusal` says why
  std::optional<QString> databaseKey;
  QString relayID;
  SelfHostLaunchRefusal refusal;  // a message when the launch cannot go ahead
};

class SelfHostLaunchSettings {
 public:
  struct Dependencies {
    UserDefaults& defaults;
    SelfHostSecretStore& secrets;
    SelfHostHostInfo& hostInfo;
    SelfHostLANExposure& exposure;
    SelfHostLocalAIBridge& localAI;
    SelfHostSecretStore::RandomSource random;
    QString applicationDirectory;   // where the application's own executable lies (the "bundle")
    QString dataDirectoryOverride;  // tests; empty for the user's data folder
    // The application's one search for the media tools; none hands the server no yt-dlp.
    const SelfHostToolSearch* tools = nullptr;
  };
  explicit SelfHostLaunchSettings(Dependencies dependencies);

  std::optional<SelfHostExecutable> locateExecutable() const;
  QString dataDirectory() const;
  QString backupDirectory() const { return dataDirectory() + QStringLiteral("/backup"); }
  // The stored 64-character token, else a new one from the secure random source, stored in the
  // keychain. None (with the reason) when no secure token can be made and stored.
  std::optional<QString> pairingToken(SelfHostLaunchRefusal* refusal);
  std::optional<QString> primaryLANAddress() const { return deps_.hostInfo.primaryLANAddress(); }
  std::optional<QString> localHostName() const;
  QString advertisedHosts() const;
  std::optional<QString> lmStudioBaseURL() const;
  std::optional<QString> daemonAIEndpoint() const;
  QString computeAIAvailability() const;
  bool embeddingsEnabled() const;
  QString bindHost() const;
  QString relayID();
  // True when the library's database file on disk is encrypted.
  bool libraryIsEncrypted() const;
  // The key to hand over: when encryption is on, or the library on disk is encrypted (it stays
  // openable until it is decrypted). A missing key for an encrypted library is a refusal.
  std::optional<QString> databaseKey(SelfHostLaunchRefusal* refusal);
  // Keychain reads: off the main thread. The launch's secrets (making a pairing token when none
  // is stored), and the secret values a running server would be compared on.
  SelfHostLaunchSecrets readLaunchSecrets();
  SelfHostSecretValues currentSecretValues();
  // The values a launch now would use, with the secret ones read before.
  SelfHostLaunchValues currentValues(const SelfHostSecretValues& secrets) const;
  // Both in one, waiting for the keychain: not on the main thread.
  SelfHostLaunchValues currentValues() { return currentValues(currentSecretValues()); }
  // The yt-dlp handed to the server: blocks while candidates not tried before are started (up to
  // 10 s each), so the launch calls it off the main thread. Any thread.
  std::optional<QString> lookUpYtdlp() const;
  // Ends the lookups that are running (the quit). Any thread.
  void stopToolLookups() const;
  // The next plan hands over this yt-dlp (looked up off the main thread) instead of looking up.
  void useLookedUpYtdlp(std::optional<QString> path) { lookedUpYtdlp_ = std::move(path); }
  // The whole launch with the secrets read before, or the refusal to show.
  std::optional<SelfHostLaunchPlan> makePlan(const SelfHostExecutable& executable, qint64 parentPid,
                                             const SelfHostLaunchSecrets& secrets,
                                             SelfHostLaunchRefusal* refusal);
  // The same, reading the secrets itself (waits for the keychain: not on the main thread).
  std::optional<SelfHostLaunchPlan> makePlan(const SelfHostExecutable& executable, qint64 parentPid,
                                             SelfHostLaunchRefusal* refusal) {
    return makePlan(executable, parentPid, readLaunchSecrets(), refusal);
  }

 private:
  std::optional<QString> externalEndpoint() const;
  Dependencies deps_;
  std::optional<std::optional<QString>> lookedUpYtdlp_;
};

}  // namespace mivo
