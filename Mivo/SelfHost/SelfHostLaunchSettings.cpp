/*
 * Turns the stored settings, the keychain secrets and the state of the host into what starting the
 * server needs: an executable path, arguments, an environment and the bytes for its standard
 * input. `readLaunchSecrets` gathers the secrets first, and `makePlan` combines them with the
 * settings or passes on the refusal they carry. `currentValues` builds the value set that goes
 * into the plan, so a later call can be compared with what a running server received. Methods that
 * can fail return an empty optional, some with a reason written to a `SelfHostLaunchRefusal`.
 */
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "Data/AppLog.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrl>

#include "Platform/SelfHostTools.hpp"
#include "SelfHost/CookieBrowsers.hpp"
#include "SelfHost/SelfHostDefaults.hpp"

namespace mivo {
namespace {

const QString kServerName = QStringLiteral("mivo-zuvaduv");

// The file check is needed because directories usually carry the execute bit too and would pass on
// that bit alone.
bool isExecutableFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

// Accepts one DNS label: 1 to 63 ASCII letters, digits or hyphens, with no hyphen at either end.
// "my-pc" passes; "my_pc" and "-pc" do not. A dot fails as well, so `localHostName` can append
// ".local" without producing a second suffix.
bool isValidHostLabel(const QString& name) {
  if (name.isEmpty() || name.size() > 63 || name.startsWith(QLatin1Char('-')) ||
      name.endsWith(QLatin1Char('-')))
    return false;
  return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
  });
}

}  // namespace

// `Dependencies` holds references and a plain pointer to the tool search, so those objects must
// outlive this one.
SelfHostLaunchSettings::SelfHostLaunchSettings(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// Tries the installed places first, then the path from the settings, then the build tree; the
// first executable file wins. A path in the settings therefore has no effect while a bundled
// server exists. Only the bundled places set `insideBundle`.
std::optional<SelfHostExecutable> SelfHostLaunchSettings::locateExecutable() const {
  const QString bundle = deps_.applicationDirectory;
  const QStringList bundled = {bundle + QLatin1Char('/') + kServerName,
                               bundle + QStringLiteral("/../libexec/mivo/") + kServerName};
  for (const QString& path : bundled) {
    if (isExecutableFile(path)) return SelfHostExecutable{QFileInfo(path).absoluteFilePath(), true};
  }
  if (auto custom = selfhost::readTrimmed(deps_.defaults, QString::fromLatin1(kZuvaduvPathKey))) {
    QString path = *custom;
    // Expands only the user's own home: "~/bin/server" becomes the home path plus "/bin/server",
    // while "~other/server" stays as written.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
      path.replace(0, 1, QDir::homePath());
    // A configured path that is not an executable file is passed over without a message, and the
    // search goes on to the build tree.
    if (isExecutableFile(path)) return SelfHostExecutable{path, false};
  }
  // A development build: the server built beside the application in the same build tree.
  const QString built = bundle + QStringLiteral("/../mivo-server/") + kServerName;
  if (isExecutableFile(built)) return SelfHostExecutable{QFileInfo(built).absoluteFilePath(), false};
  return std::nullopt;
}

QString SelfHostLaunchSettings::dataDirectory() const {
  // The override is used exactly as given, without the "/Mivo/SelfHost" suffix added below.
  if (!deps_.dataDirectoryOverride.isEmpty()) return deps_.dataDirectoryOverride;
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
  return base + QStringLiteral("/Mivo/SelfHost");
}

// Needs a non-null `refusal`, since the failure paths write through it. May write to the keychain
// when no usable token is stored.
std::optional<QString> SelfHostLaunchSettings::pairingToken(SelfHostLaunchRefusal* refusal) {
  const QString account = QString::fromLatin1(kPairingTokenAccount);
  // Runs before the read, so that a token it moves is found there and not replaced by a new one.
  deps_.secrets.migratePairingTokenToKeychain();
  const SecretRead stored = deps_.secrets.keychainReadMigrating(account);
  if (stored.value && stored.value->size() == 64) return stored.value;
  // A failed read does not mean that no token exists. Going on would write a new token over one
  // that may still be there, so only the other outcomes, such as an absent token or one of the
  // wrong length, reach the generation below.
  if (stored.status == KeychainStatus::failure) {
    *refusal = {QString::fromLatin1(kPairingTokenUnreadable), true};
    return std::nullopt;
  }
  // 32 random bytes give 64 hex digits, the length the check on the stored token expects. The two
  // must change together, or each launch would reject the stored token and make another.
  unsigned char bytes[32];
  if (!deps_.random(bytes, sizeof bytes)) {
    refusal->message = QStringLiteral("Could not create a pairing token: no secure random bytes.");
    return std::nullopt;
  }
  QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
  // A token that could not be stored is not handed out: the next launch would not find it and
  // would make a different one.
  if (!deps_.secrets.keychainWriteDelete(token, account)) {
    *refusal = {QString::fromLatin1(kPairingTokenUnstorable), true};
    return std::nullopt;
  }
  return token;
}

std::optional<QString> SelfHostLaunchSettings::localHostName() const {
  const auto raw = deps_.hostInfo.rawLocalHostName();
  if (!raw) return std::nullopt;
  const QString name = raw->trimmed();
  if (!isValidHostLabel(name)) return std::nullopt;
  return name + QStringLiteral(".local");
}

QString SelfHostLaunchSettings::advertisedHosts() const {
  QStringList hosts;
  // A blank entry would be refused by the server and keep it from starting.
  if (const auto lan = primaryLANAddress(); lan && !lan->trimmed().isEmpty())
    hosts.append(lan->trimmed() + QStringLiteral("=pinned"));
  if (const auto name = localHostName()) hosts.append(*name + QStringLiteral("=pinned"));
  return hosts.join(QLatin1Char(','));
}

std::optional<QString> SelfHostLaunchSettings::lmStudioBaseURL() const {
  const QString text = selfhost::readTrimmed(deps_.defaults, QString::fromLatin1(kLMStudioBaseURLKey))
                           .value_or(QStringLiteral("http://127.0.0.1:1234/v1"));
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("http") || url.host().isEmpty())
    return std::nullopt;
  // The server takes plain http only to this machine: another host would be skipped there.
  const QHostAddress address(url.host());
  // "localhost" is a name and does not parse as a `QHostAddress`, so it is compared as text before
  // the loopback test.
  if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
      (address.isNull() || !address.isLoopback()))
    return std::nullopt;
  return url.toString();
}

std::optional<QString> SelfHostLaunchSettings::daemonAIEndpoint() const {
  if (!selfhost::readBool(deps_.defaults, QString::fromLatin1(kCompanionEnabledKey)).value_or(false))
    return std::nullopt;
  const QString provider =
      deps_.defaults.string(QString::fromLatin1(kCompanionProviderKey)).value_or(QString());
  // Any provider other than the two named here, including an unset one, means LM Studio.
  // `computeAIAvailability` relies on the same fallback for its last case.
  if (provider != QLatin1String("selectedCLI") && provider != QLatin1String("onDevice"))
    return lmStudioBaseURL();
  if (!deps_.localAI.isCompanionProviderAvailable()) return std::nullopt;
  const auto endpoint = externalEndpoint();
  if (!endpoint) return std::nullopt;
  return *endpoint + QStringLiteral("/v1");
}

QString SelfHostLaunchSettings::computeAIAvailability() const {
  if (!selfhost::readBool(deps_.defaults, QString::fromLatin1(kCompanionEnabledKey)).value_or(false)) {
    return QStringLiteral("Not configured — turn on “Use for the server and paired devices” in AI & CLI.");
  }
  const QString provider =
      deps_.defaults.string(QString::fromLatin1(kCompanionProviderKey)).value_or(QString());
  // The text is derived from the same endpoint a launch would hand over, so what is shown and what
  // the server gets follow one decision.
  const auto endpoint = daemonAIEndpoint();
  if (provider == QLatin1String("selectedCLI")) {
    const QString name = deps_.localAI.selectedCLIName();
    if (endpoint) return name + QStringLiteral(" via the local AI bridge");
    return QStringLiteral("Not configured — the selected local CLI (") + name +
           QStringLiteral(") was not found; install it or pick another in AI & CLI.");
  }
  if (provider == QLatin1String("onDevice")) {
    if (endpoint) return QStringLiteral("On-device model via the local AI bridge");
    return QStringLiteral("Not configured — ") +
           deps_.localAI.onDeviceUnavailableReason().value_or(
               QStringLiteral("the on-device model is not ready")) +
           QLatin1Char('.');
  }
  if (endpoint) return QStringLiteral("LM Studio (") + *endpoint + QLatin1Char(')');
  // The built-in default passes the checks in `lmStudioBaseURL`, so an address refused here came
  // from the settings and can be quoted back to the user.
  const QString address =
      selfhost::readTrimmed(deps_.defaults, QString::fromLatin1(kLMStudioBaseURLKey)).value_or(QString());
  return QStringLiteral(
             "Not configured — the LM Studio server address in Settings \u25b8 AI & CLI \u25b8 "
             "Server URL (\u201c") +
         address +
         QStringLiteral(
             "\u201d) must be a plain http:// URL to a model server on this computer (127.0.0.1 or "
             "localhost). Ask Mivo and the AI steps are skipped until it is.");
}

bool SelfHostLaunchSettings::embeddingsEnabled() const {
  return selfhost::readBool(deps_.defaults, QString::fromLatin1(kEmbeddingsKey)).value_or(true);
}

QString SelfHostLaunchSettings::bindHost() const {
  return deps_.exposure.allowsLANNow() ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
}

QString SelfHostLaunchSettings::relayID() {
  // A relay the application will not connect to is not advertised either.
  if (!relaysettings::isEnabled(deps_.defaults) || !relaysettings::acceptedRelayURL(deps_.defaults))
    return {};
  // Comes after the settings checks, so no identity is requested while the relay is off or its
  // address is not accepted. An empty result stands for no relay.
  const auto minted = mintRelayIdentity(deps_.secrets, deps_.random);
  return minted.identity ? minted.identity->relayID : QString();
}

// Judges by the file's first bytes: a plain SQLite database starts with a fixed 16-byte header,
// and other content counts as encrypted. A file that is missing or cannot be opened gives false.
// The explicit length 16 keeps the header's closing zero byte; without it the constant would have
// 15 bytes and no plain database would match.
bool SelfHostLaunchSettings::libraryIsEncrypted() const {
  QFile file(dataDirectory() + QStringLiteral("/store/store.sqlite"));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray header = file.read(16);
  // An empty file is a new database, not an encrypted one.
  return !header.isEmpty() && header != QByteArray("SQLite format 3\0", 16);
}

// `refusal` may be null when the caller wants only the value. An empty result alone is ambiguous,
// because it also covers a library that needs no key; a message in `refusal` marks the case that
// must stop a launch.
std::optional<QString> SelfHostLaunchSettings::databaseKey(SelfHostLaunchRefusal* refusal) {
  const bool encrypted = libraryIsEncrypted();
  const bool wanted =
      selfhost::readBool(deps_.defaults, QString::fromLatin1(kEncryptLibraryKey)).value_or(false);
  // The file on disk counts as well as the setting: with encryption switched off, a library that
  // is still encrypted needs its key to open.
  if (!wanted && !encrypted) return std::nullopt;
  const SecretRead key = deps_.secrets.keychainReadMigrating(QString::fromLatin1(kDatabaseKeyAccount));
  if (key.value) return key.value;
  if (encrypted && refusal) {
    refusal->message =
        key.status == KeychainStatus::failure
            ? QStringLiteral(
                  "The library on this computer is encrypted and its key could not be read from the "
                  "keychain. Unlock the keychain and restart Mivo.")
            : QStringLiteral(
                  "The library on this computer is encrypted, but its key is missing from the "
                  "keychain. Restore the key or a backup to open it.");
  }
  return std::nullopt;
}

SelfHostSecretValues SelfHostLaunchSettings::currentSecretValues() {
  return {relayID(), databaseKey(nullptr).value_or(QString())};
}

// The order must follow the fields of `SelfHostLaunchValues`. Four of them are strings, so
// swapping two would still compile and would put, say, the bind address where the relay ID
// belongs.
SelfHostLaunchValues SelfHostLaunchSettings::currentValues(const SelfHostSecretValues& secrets) const {
  return {daemonAIEndpoint(), embeddingsEnabled(), secrets.relayID,
          advertisedHosts(),  bindHost(),          secrets.databaseKey};
}

SelfHostLaunchSecrets SelfHostLaunchSettings::readLaunchSecrets() {
  SelfHostLaunchSecrets secrets;
  secrets.pairingToken = pairingToken(&secrets.refusal);
  if (!secrets.pairingToken) return secrets;
  // A separate refusal lets an absent key that is harmless be told from one that blocks the
  // launch.
  SelfHostLaunchRefusal keyRefusal;
  secrets.databaseKey = databaseKey(&keyRefusal);
  if (!keyRefusal.message.isEmpty()) {
    secrets.refusal = keyRefusal;
    return secrets;
  }
  // Read last, so a launch that is already refused does not request a relay identity.
  secrets.relayID = relayID();
  return secrets;
}

// Only a port the bridge holds: a port it does not hold may be another process's, which would
// receive the server's lookups and the bridge's secret.
std::optional<QString> SelfHostLaunchSettings::externalEndpoint() const {
  const auto port = deps_.localAI.boundPort();
  if (!port) return std::nullopt;
  return QStringLiteral("http://127.0.0.1:%1").arg(*port);
}

// Leaves `lookedUpYtdlp_` untouched; the result reaches the next plan through `useLookedUpYtdlp`.
std::optional<QString> SelfHostLaunchSettings::lookUpYtdlp() const {
  if (!deps_.tools) return std::nullopt;
  const auto location = deps_.tools->resolve(SelfHostTool::ytdlp);
  if (!location) return std::nullopt;
  return location->path;
}

void SelfHostLaunchSettings::stopToolLookups() const {
  if (deps_.tools) deps_.tools->stopProbes();
}

std::optional<SelfHostLaunchPlan> SelfHostLaunchSettings::makePlan(const SelfHostExecutable& executable,
                                                                   qint64 parentPid,
                                                                   const SelfHostLaunchSecrets& secrets,
                                                                   SelfHostLaunchRefusal* refusal) {
  SelfHostLaunchPlan plan;
  plan.executable = executable;
  const std::optional<QString>& token = secrets.pairingToken;
  const std::optional<QString>& key = secrets.databaseKey;
  // The token alone is not enough: when the library key is missing, the token is present and the
  // refusal still carries a message. `refusal` must not be null here.
  if (!token || !secrets.refusal.message.isEmpty()) {
    *refusal = secrets.refusal;
    return std::nullopt;
  }
  // Arguments and environment below take their values from this set, so the plan records what the
  // server is really started with.
  plan.values = currentValues({secrets.relayID, key.value_or(QString())});
  plan.arguments = {QStringLiteral("--data-dir"), dataDirectory(), QStringLiteral("--bind"),
                    plan.values.bindHost, QStringLiteral("--secrets-stdin")};

  // Starts from a copy of the application's own environment. A variable that does not apply must
  // therefore be removed or overwritten below, or an inherited value would reach the server.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Secrets never travel in the environment, inherited or not.
  for (const char* name : {"MIVO_PAIRING_TOKEN", "DATABASE_KEY", "PAIRING_TOKEN", "MIVO_BACKEND_MODE"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("MIVO_BACKUP_DIR"), backupDirectory());
  env.insert(QStringLiteral("MIVO_PARENT_PID"), QString::number(parentPid));
  if (const auto external = externalEndpoint())
    env.insert(QStringLiteral("MIVO_EXTERNAL_ENDPOINT"), *external);
  else
    env.remove(QStringLiteral("MIVO_EXTERNAL_ENDPOINT"));
  if (plan.values.embeddings) {
    env.remove(QStringLiteral("MIVO_EMBEDDINGS"));
  } else {
    env.insert(QStringLiteral("MIVO_EMBEDDINGS"), QStringLiteral("off"));
  }
  // The outer optional says whether a lookup was made, the inner one whether it found anything.
  // "Looked and found nothing" thus skips the blocking search. The reset limits the answer to a
  // single plan.
  const std::optional<QString> ytdlp = lookedUpYtdlp_ ? *lookedUpYtdlp_ : lookUpYtdlp();
  lookedUpYtdlp_.reset();
  env.insert(QStringLiteral("MIVO_YTDLP_PATH"), ytdlp.value_or(QString()));
  env.insert(
      QStringLiteral("MIVO_YTDLP_COOKIES_BROWSER"),
      ytdlpBrowserArgument(selectedCookieBrowser(deps_.defaults, QDir::homePath())).value_or(QString()));
  const auto relay = relaysettings::acceptedRelayURL(deps_.defaults);
  env.insert(QStringLiteral("MIVO_RELAY_URL"), relay ? relaysettings::relayURL(deps_.defaults) : QString());
  env.insert(QStringLiteral("MIVO_RELAY_ID"), plan.values.relayID);
  env.insert(QStringLiteral("MIVO_ADVERTISE_HOSTS"), plan.values.advertisedHosts);
  env.insert(QStringLiteral("MIVO_ALLOWED_HOSTS"), QString());
  if (plan.values.aiEndpoint) {
    env.insert(QStringLiteral("MIVO_AI_ENDPOINT"), *plan.values.aiEndpoint);
  } else {
    env.remove(QStringLiteral("MIVO_AI_ENDPOINT"));
  }
  plan.environment = env;

  // Each optional secret brings its own leading newline and the last line is closed at the end, so
  // no blank line appears when one is absent. The server is told to expect this input by
  // "--secrets-stdin".
  QByteArray input = "PAIRING_TOKEN=" + token->toUtf8();
  if (key) input += "\nDATABASE_KEY=" + key->toUtf8();
  if (const auto bridgeToken = deps_.localAI.bearerToken()) input += "\nAI_BRIDGE_TOKEN=" + *bridgeToken;
  plan.standardInput = input + '\n';
  return plan;
}

}  // namespace mivo
