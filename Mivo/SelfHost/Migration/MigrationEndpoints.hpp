// The two backends of a migration and whether a direction can run: the self-host endpoint from
// the pairing token and the stored address of the running server (plain http only on loopback,
// pinned by the stored fingerprint), the cloud endpoint, and the texts that block a direction.
// Any thread (the secret store serialises its own move).
#pragma once

#include <optional>

#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "SelfHost/Migration/MigrationTypes.hpp"

namespace mivo {

class UserDefaults;
class SelfHostSecretStore;

inline constexpr const char* kLocalServerNotRunningText =
    "The local server on this computer isn't running yet. Turn on self-hosting and wait for \u201cLocal "
    "server: "
    "running\u201d, then try again.";
inline constexpr const char* kNowhereToCopyToText =
    "Not signed in to Mivo Cloud, so there is nowhere to copy to. Switch this computer to Mivo Cloud and "
    "sign in, "
    "then run this from there.";
inline constexpr const char* kLocalServerOffText =
    "The local server isn't running \u2014 turn on self-hosting first.";

// The stored server with the pairing token the secret store last read or wrote (no keychain
// call: the main thread may ask); none before the token was read in this process.
std::optional<MigrationEndpoint> selfHostedMigrationEndpoint(UserDefaults& defaults,
                                                             SelfHostSecretStore& secrets);
MigrationEndpoint cloudMigrationEndpoint(const UserDefaults& defaults);

// The text that blocks the direction, or none.
std::optional<QString> migrationPreflightMessage(MigrationDirection direction, bool selfHostAvailable,
                                                 bool cloudSignedIn);

}  // namespace mivo
