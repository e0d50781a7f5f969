// This computer's reach from other devices: the relay identity kept in the keychain, the remote-access
// switch and relay base URL, and the local-network exposure with its trusted Wi-Fi networks.
// Exposure is off until the user allows it for a network they trust: an unset exposure reads as
// "trustedNetworks" with no networks, and being off Wi-Fi trusts nothing.
// Main thread (reads the keychain and the Wi-Fi state, which may block briefly).
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "Data/SelfHostSecretStore.hpp"
#include "SelfHost/SelfHostPlatform.hpp"

namespace mivo {

inline constexpr const char* kRelayIDAccount = "relay-id";
inline constexpr const char* kRelayMacTokenAccount = "relay-mac-token";
inline constexpr const char* kRelayEnabledKey = "selfHost.relay.enabled";
inline constexpr const char* kRelayURLKey = "selfHost.relay.url";
inline constexpr const char* kLANExposureKey = "selfHost.lanExposure";
inline constexpr const char* kTrustedNetworksKey = "selfHost.trustedNetworks";
inline constexpr const char* kDefaultRelayURL = "https://relay.mivo.app";

struct SelfHostRelayIdentity {
  QString relayID;
  QString macToken;  // secret: never logged
  bool operator==(const SelfHostRelayIdentity&) const = default;
};

// An identity, or the user text of why there is none.
struct SelfHostRelayIdentityResult {
  std::optional<SelfHostRelayIdentity> identity;
  QString failure;
};

// Lower-case RFC 4648 base32 without padding.
QString relayBase32(const QByteArray& bytes);
// The stored identity, else a new one stored in the keychain (this device only). An identity
// that cannot be read or stored is never made up: the result then carries the failure.
SelfHostRelayIdentityResult mintRelayIdentity(SelfHostSecretStore& secrets,
                                              const SelfHostSecretStore::RandomSource& random);

namespace relaysettings {
bool isEnabled(const UserDefaults& defaults);
QString relayURL(const UserDefaults& defaults);
// The relay address when the application accepts it: a valid address with a host, plain text
// (http, ws) only to this machine, as the relay carries the computer's own credential. The relay
// client connects only to it, and only it is handed to the server to advertise.
std::optional<QUrl> acceptedRelayURL(const UserDefaults& defaults);
}  // namespace relaysettings

class SelfHostLANExposure {
 public:
  enum class Mode { always, trustedNetworks, never };

  SelfHostLANExposure(UserDefaults& defaults, SelfHostWiFi& wifi) : defaults_(defaults), wifi_(wifi) {}

  static QString rawValue(Mode mode);
  Mode current() const;
  void setCurrent(Mode mode);
  // Stores "trustedNetworks" (no network trusted yet) when nothing is stored.
  void seedDefault();
  bool allowsLANNow() const;
  std::optional<QString> currentWiFiName() const;
  QStringList trustedNetworks() const;
  void addTrustedNetwork(const QString& name);
  void removeTrustedNetwork(const QString& name);
  void saveTrustedNetworks(const QStringList& names);
  QString listeningText() const;
  // The Wi-Fi interface as it is now.
  SelfHostWiFiState wifiState() const { return wifi_.current(); }
  void requestWiFiNameAccess() { wifi_.requestNameAccess(); }

 private:
  UserDefaults& defaults_;
  SelfHostWiFi& wifi_;
};

}  // namespace mivo
