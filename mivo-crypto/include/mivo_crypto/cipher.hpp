// The companion envelope cipher: seals application payloads for one paired peer into JSON
// envelopes (AES-256-GCM under the shared pairing key, padded to fixed sizes, and in version 2
// signed with this device's P-256 key) and opens the peer's envelopes, refusing stale, replayed,
// forged or unsigned ones.
//
// Threads: a cipher may be used from any number of threads at once. Seal touches only fixed
// state; open serialises only its replay memory, and an envelope id is accepted at most once
// even when the same envelope is opened on several threads at the same time.
// Failures throw CryptoError; a failure never changes the cipher beyond pruning old replay ids.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_crypto/random.hpp"

namespace mivo_crypto {

using Bytes = std::vector<uint8_t>;

// This device's signing identity. The private scalar is wiped when the identity is destroyed.
class DeviceIdentity {
 public:
  // `private_key`: the raw big-endian P-256 scalar, 32 bytes (24 to 31 are taken as left-padded
  // with zeros), between 1 and the group order minus 1; else throws InvalidDeviceProof.
  DeviceIdentity(std::string device_id, std::span<const uint8_t> private_key);
  ~DeviceIdentity();
  DeviceIdentity(const DeviceIdentity&) = delete;
  DeviceIdentity& operator=(const DeviceIdentity&) = delete;
  DeviceIdentity(DeviceIdentity&& other) noexcept;
  DeviceIdentity& operator=(DeviceIdentity&& other) noexcept;

  const std::string& device_id() const { return device_id_; }
  // The public point in uncompressed SEC1 (X9.63) form, 65 bytes.
  const std::array<uint8_t, 65>& public_key() const { return public_key_; }

 private:
  friend class CompanionCipher;
  std::string device_id_;
  std::array<uint8_t, 32> scalar_{};
  std::array<uint8_t, 65> public_key_{};
};

// The paired device and the public key pinned for it at pairing time.
class PinnedPeer {
 public:
  // `public_key`: a SEC1 P-256 point, uncompressed (65 bytes) or compressed (33 bytes), on the
  // curve; else throws InvalidDeviceProof.
  PinnedPeer(std::string device_id, std::span<const uint8_t> public_key);

  const std::string& device_id() const { return device_id_; }
  const std::array<uint8_t, 65>& public_key() const { return public_key_; }

 private:
  std::string device_id_;
  std::array<uint8_t, 65> public_key_{};
};

class CompanionCipher {
 public:
  // `key` must be exactly 32 bytes, else throws InvalidPairingKey. With both an identity and a
  // pinned peer the cipher seals and opens signed envelopes (version 2) only; otherwise
  // unsigned ones (version 1) only.
  // `random` defaults to the operating system's generator.
  CompanionCipher(std::span<const uint8_t> key, std::string pair_id, std::optional<DeviceIdentity> identity,
                  std::optional<PinnedPeer> peer, std::shared_ptr<RandomSource> random = nullptr);
  ~CompanionCipher();
  CompanionCipher(const CompanionCipher&) = delete;
  CompanionCipher& operator=(const CompanionCipher&) = delete;

  // Builds a cipher from the loose values the exported constructor receives, checking identity,
  // then peer, then key. An identity or a peer is used only as a whole: giving just one of its
  // two values throws InvalidDeviceProof rather than silently sealing without proof.
  static std::unique_ptr<CompanionCipher> from_parts(std::span<const uint8_t> key, std::string pair_id,
                                                     std::optional<std::string> identity_device_id,
                                                     std::optional<Bytes> identity_private_key,
                                                     std::optional<std::string> peer_device_id,
                                                     std::optional<Bytes> peer_public_key);

  // Seals at the wall clock with a fresh random message id.
  Bytes seal(std::span<const uint8_t> payload, std::string_view sender) const;
  // Seals at a given time (Unix milliseconds) under a given message id.
  Bytes seal_at(std::span<const uint8_t> payload, std::string_view sender, int64_t now_millis,
                std::string_view message_id) const;

  // Opens an envelope from `expected_sender` at the wall clock.
  Bytes open(std::span<const uint8_t> envelope, std::string_view expected_sender);
  // Opens an envelope at a given time (Unix milliseconds).
  Bytes open_at(std::span<const uint8_t> envelope, std::string_view expected_sender, int64_t now_millis);

  int64_t version() const;
  const std::string& pair_id() const { return pair_id_; }

 private:
  std::array<uint8_t, 32> key_{};
  std::string pair_id_;
  std::optional<DeviceIdentity> identity_;
  std::optional<PinnedPeer> peer_;
  std::shared_ptr<RandomSource> random_;
  mivo_base::Mutex seen_mutex_;
  std::unordered_map<std::string, int64_t> seen_messages_ GUARDED_BY(seen_mutex_);  // message id -> send time
};

// The wall clock in whole Unix milliseconds; 0 when it reads before the epoch.
int64_t now_millis();

namespace detail {
// The associated data and the signing message of an envelope, exposed for fixed-vector tests.
std::string associated_data(int64_t version, std::string_view pair_id, std::string_view sender,
                            std::string_view message_id, int64_t sent_at_millis);
std::string signing_message(int64_t version, std::string_view pair_id, std::string_view sender,
                            std::string_view message_id, int64_t sent_at_millis, std::string_view sealed);
}  // namespace detail

}  // namespace mivo_crypto
