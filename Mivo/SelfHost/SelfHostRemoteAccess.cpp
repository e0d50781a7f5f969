/*
 * Decides how far this computer can be reached, from two independent sides. For the relay it loads
 * or creates the identity pair in the keychain and filters the configured address; for the local
 * network it combines the stored mode with the Wi-Fi state at the time of the call. Nothing is
 * cached here, so a changed setting or network shows at the next call.
 */
#include "SelfHost/SelfHostRemoteAccess.hpp"
#include "Data/AppLog.hpp"

#include <QHostAddress>
#include <QLoggingCategory>

#include "SelfHost/SelfHostDefaults.hpp"

namespace mivo {

QString relayBase32(const QByteArray& bytes) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  QString out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char byte : bytes) {
    // Fewer than 5 bits are left over before each byte, so at most 12 low bits matter and older
    // ones may shift out of the top. One byte 0x66 gives 01100 (12, "m") and leaves 110.
    buffer = (buffer << 8) | static_cast<unsigned char>(byte);
    bits += 8;
    while (bits >= 5) {
      out += QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // Left-over bits are filled up with zeros on the right: 110 becomes 11000 (24, "y"), so 0x66
  // encodes as "my". The 16 identity bytes give 26 characters.
  if (bits > 0) out += QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

SelfHostRelayIdentityResult mintRelayIdentity(SelfHostSecretStore& secrets,
                                              const SelfHostSecretStore::RandomSource& random) {
  const QString idAccount = QString::fromLatin1(kRelayIDAccount);
  const QString tokenAccount = QString::fromLatin1(kRelayMacTokenAccount);
  const SecretRead id = secrets.keychainReadMigrating(idAccount);
  const SecretRead token = secrets.keychainReadMigrating(tokenAccount);
  // The two halves count only as a pair: when one is missing, both are minted anew and the
  // remaining one is overwritten.
  if (id.value && token.value) return {SelfHostRelayIdentity{*id.value, *token.value}, {}};
  const QString keychainFailure = QStringLiteral(
      "This computer could not keep its relay identity in the keychain. Remote access is off.");
  // A failed read is not the same as an absent entry. Minting here could replace an identity that
  // exists but could not be read just now, for instance from a locked keychain.
  if (id.status == KeychainStatus::failure || token.status == KeychainStatus::failure) {
    return {std::nullopt, keychainFailure};
  }
  unsigned char idBytes[16], tokenBytes[32];
  if (!random(idBytes, sizeof idBytes) || !random(tokenBytes, sizeof tokenBytes)) {
    qCCritical(AppLog::selfHost, "could not mint a relay identity: no random bytes");
    return {std::nullopt,
            QStringLiteral("This computer could not create a relay identity. Remote access is off.")};
  }
  SelfHostRelayIdentity identity{
      relayBase32(QByteArray(reinterpret_cast<const char*>(idBytes), sizeof idBytes)),
      QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(tokenBytes), sizeof tokenBytes).toHex())};
  // The identity is handed out only after both writes succeeded. If the second one fails, the next
  // call finds half a pair and mints again.
  if (!secrets.keychainWriteDelete(identity.relayID, idAccount) ||
      !secrets.keychainWriteDelete(identity.macToken, tokenAccount)) {
    return {std::nullopt, keychainFailure};
  }
  qCInfo(AppLog::selfHost, "minted a relay identity for this computer");
  return {identity, {}};
}

namespace relaysettings {

bool isEnabled(const UserDefaults& defaults) {
  return selfhost::readBool(defaults, QString::fromLatin1(kRelayEnabledKey)).value_or(false);
}

QString relayURL(const UserDefaults& defaults) {
  QString url = selfhost::readTrimmed(defaults, QString::fromLatin1(kRelayURLKey))
                    .value_or(QString::fromLatin1(kDefaultRelayURL));
  if (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

std::optional<QUrl> acceptedRelayURL(const UserDefaults& defaults) {
  // Strict parsing rejects a malformed address instead of repairing it into something the user did
  // not type.
  QUrl url(relayURL(defaults), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  const bool plain = scheme == QLatin1String("http") || scheme == QLatin1String("ws");
  if (!plain) return url;
  if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return url;
  // QHostAddress parses numeric addresses only. Any other host name gives a null address and is
  // refused without a DNS lookup, even if it would resolve to this machine.
  const QHostAddress address(url.host());
  if (!address.isNull() && address.isLoopback()) return url;
  return std::nullopt;
}

}  // namespace relaysettings

QString SelfHostLANExposure::rawValue(Mode mode) {
  switch (mode) {
    case Mode::always:
      return QStringLiteral("always");
    case Mode::never:
      return QStringLiteral("never");
    case Mode::trustedNetworks:
      break;
  }
  return QStringLiteral("trustedNetworks");
}

SelfHostLANExposure::Mode SelfHostLANExposure::current() const {
  const auto raw = defaults_.string(QString::fromLatin1(kLANExposureKey));
  if (raw == QLatin1String("always")) return Mode::always;
  if (raw == QLatin1String("never")) return Mode::never;
  // An unset or unknown value lands on the mode that still needs a matching network, so a damaged
  // setting does not open the server to every network.
  return Mode::trustedNetworks;
}

void SelfHostLANExposure::setCurrent(Mode mode) {
  defaults_.setString(QString::fromLatin1(kLANExposureKey), rawValue(mode));
}

void SelfHostLANExposure::seedDefault() {
  if (defaults_.string(QString::fromLatin1(kLANExposureKey))) return;
  setCurrent(Mode::trustedNetworks);
}

bool SelfHostLANExposure::allowsLANNow() const {
  switch (current()) {
    case Mode::always:
      return true;
    case Mode::never:
      return false;
    case Mode::trustedNetworks:
      break;
  }
  const SelfHostWiFiState wifi = wifi_.current();
  // Without a readable network name there is nothing to compare with the list, so the answer is
  // no.
  if (!wifi.hasInterface || !wifi.radioOn || !wifi.networkName) return false;
  const QString name = wifi.networkName->trimmed();
  const QStringList trusted = trustedNetworks();
  return !name.isEmpty() && std::any_of(trusted.cbegin(), trusted.cend(), [&](const QString& entry) {
    return entry.compare(name, Qt::CaseInsensitive) == 0;
  });
}

std::optional<QString> SelfHostLANExposure::currentWiFiName() const {
  const SelfHostWiFiState wifi = wifi_.current();
  if (!wifi.hasInterface || !wifi.networkName) return std::nullopt;
  QString name = wifi.networkName->trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

QStringList SelfHostLANExposure::trustedNetworks() const {
  return selfhost::readStringList(defaults_, QString::fromLatin1(kTrustedNetworksKey))
      .value_or(QStringList{});
}

void SelfHostLANExposure::addTrustedNetwork(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return;
  QStringList list = trustedNetworks();
  // Compared as `allowsLANNow` compares, without regard to case: with "Home" stored, adding " home
  // " changes nothing.
  for (const QString& entry : list) {
    if (entry.compare(trimmed, Qt::CaseInsensitive) == 0) return;
  }
  list.append(trimmed);
  saveTrustedNetworks(list);
}

void SelfHostLANExposure::removeTrustedNetwork(const QString& name) {
  QStringList kept;
  for (const QString& entry : trustedNetworks()) {
    if (entry.compare(name, Qt::CaseInsensitive) != 0) kept.append(entry);
  }
  saveTrustedNetworks(kept);
}

void SelfHostLANExposure::saveTrustedNetworks(const QStringList& names) {
  QStringList unique;
  for (const QString& name : names) {
    // Only exact repeats are dropped here, and the first occurrence keeps its place.
    if (!unique.contains(name)) unique.append(name);
  }
  selfhost::writeStringList(defaults_, QString::fromLatin1(kTrustedNetworksKey), unique);
}

QString SelfHostLANExposure::listeningText() const {
  if (!allowsLANNow()) {
    return QStringLiteral("Not listening on this network — paired devices connect through Mivo Relay.");
  }
  if (current() == Mode::always) return QStringLiteral("Listening on this network.");
  // The Wi-Fi state is read again after `allowsLANNow` read it, so the name may be gone by now;
  // the fallback text covers that.
  return QStringLiteral("Listening — ") + currentWiFiName().value_or(QStringLiteral("this network")) +
         QStringLiteral(" is a trusted network.");
}

}  // namespace mivo
