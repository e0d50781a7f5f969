// The start-up interface of mivo-zuvaduv as the application writes it: which executable, the
// data folder, the command line, the environment and the secrets written to its standard input,
// plus the values whose change makes a running server restart. Secrets (pairing token, library
// key) only ever travel on standard input. Main thread.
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
struct SelfHostLaunchRefusal {
  QString message;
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
  std::optional<QString> pairingToken(QString* failure);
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
  SelfHostLaunchValues currentValues();
  // The yt-dlp handed to the server: blocks while candidates not tried before are started (up to
  // 10 s each), so the launch calls it off the main thread. Any thread.
  std::optional<QString> lookUpYtdlp() const;
  // Ends the lookups that are running (the quit). Any thread.
  void stopToolLookups() const;
  // The next plan hands over this yt-dlp (looked up off the main thread) instead of looking up.
  void useLookedUpYtdlp(std::optional<QString> path) { lookedUpYtdlp_ = std::move(path); }
  // The whole launch, or the refusal to show.
  std::optional<SelfHostLaunchPlan> makePlan(const SelfHostExecutable& executable, qint64 parentPid,
                                             SelfHostLaunchRefusal* refusal);

 private:
  std::optional<QString> externalEndpoint() const;
  Dependencies deps_;
  std::optional<std::optional<QString>> lookedUpYtdlp_;
};

}  // namespace mivo
