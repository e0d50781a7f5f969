#include "mivo_crypto/cipher.hpp"

#include "mivo_crypto/base64url.hpp"
#include "mivo_crypto/error.hpp"
#include "mivo_crypto/pairing.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace mivo_crypto {
namespace {

using testing::ErrorOf;
using testing::FromHex;
using testing::KeyBytes;

using nlohmann::json;

constexpr int64_t kNow = 1700000000000;
constexpr const char* kPairId = "QkRjPKsIQ0bWlnpU2BD6vA";  // pair id of key bytes 0..31

// Two devices: the RFC 6979 test key ("phone") and a second key ("mac").
const Bytes kPhonePrivate = FromHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
const Bytes kMacPrivate = FromHex("0f56db78ca460b055c500064824bed999a25aaf48ebb519ac201537b85479813");

Bytes AsBytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string AsText(const Bytes& b) { return {b.begin(), b.end()}; }

struct Device {
  std::string id;
  Bytes private_key;
  std::array<uint8_t, 65> public_key;
};

Device MakeDevice(const Bytes& private_key) {
  DeviceIdentity identity("tmp", private_key);
  return {device_id_for_public_key(identity.public_key()), private_key, identity.public_key()};
}

std::unique_ptr<CompanionCipher> Plain(std::string pair_id = kPairId) {
  return std::make_unique<CompanionCipher>(KeyBytes(), std::move(pair_id), std::nullopt, std::nullopt);
}

// A cipher of `self` that pins `peer`.
std::unique_ptr<CompanionCipher> Signed(const Device& self, const Device& peer,
                                        std::string pair_id = kPairId) {
  return std::make_unique<CompanionCipher>(KeyBytes(), std::move(pair_id),
                                           DeviceIdentity(self.id, self.private_key),
                                           PinnedPeer(peer.id, peer.public_key));
}

// Re-serialises an envelope after changing it.
Bytes Edit(const Bytes& envelope, const std::function<void(json&)>& change) {
  json doc = json::parse(envelope.begin(), envelope.end());
  change(doc);
  return AsBytes(doc.dump());
}

TEST(CipherTest, UnsignedRoundTripAndItsFailures) {
  auto sender = Plain();
  auto receiver = Plain();
  const Bytes envelope = sender->seal_at(AsBytes("hello"), "mac", kNow, "m-1");
  const json doc = json::parse(envelope.begin(), envelope.end());
  EXPECT_EQ(doc["v"], 1);
  EXPECT_FALSE(doc.contains("deviceId"));
  EXPECT_FALSE(doc.contains("signature"));
  EXPECT_EQ(AsText(envelope).substr(0, 60),
            R"({"v":1,"kind":"ciphertext","sender":"mac","messageId":"m-1",)");

  EXPECT_EQ(AsText(receiver->open_at(envelope, "mac", kNow + 5)), "hello");
  EXPECT_EQ(ErrorOf([&] { receiver->open_at(envelope, "mac", kNow + 6); }),
            CompanionCryptoError::ReplayedEnvelope);
  // A fresh cipher has an empty replay memory.
  EXPECT_EQ(AsText(Plain()->open_at(envelope, "mac", kNow)), "hello");
  EXPECT_EQ(ErrorOf([&] { Plain()->open_at(envelope, "phone", kNow); }),
            CompanionCryptoError::InvalidEnvelope);
  EXPECT_EQ(ErrorOf([&] { Plain("other-pair")->open_at(envelope, "mac", kNow); }),
            CompanionCryptoError::InvalidEnvelope);
}

TEST(CipherTest, SealsWithWallClockAndFreshMessageIds) {
  auto cipher = Plain();
  const Bytes a = cipher->seal(AsBytes("x"), "mac");
  const Bytes b = cipher->seal(AsBytes("x"), "mac");
  EXPECT_NE(json::parse(a)["messageId"], json::parse(b)["messageId"]);
  EXPECT_EQ(json::parse(a)["messageId"].get<std::string>().size(), 36u);
  EXPECT_EQ(AsText(Plain()->open(a, "mac")), "x");
}

TEST(CipherTest, PayloadsArePaddedToFixedBuckets) {
  auto cipher = Plain();
  const std::pair<size_t, size_t> cases[] = {{0, 720},        {508, 720},      {509, 2768},   {2044, 2768},
                                             {2045, 10960},   {8188, 10960},   {8189, 43728}, {32764, 43728},
                                             {32765, 174800}, {120000, 174800}};
  for (const auto& [size, sealed_chars] : cases) {
    const Bytes payload(size, 0x5a);
    const Bytes envelope = cipher->seal_at(payload, "mac", kNow, "id-" + std::to_string(size));
    EXPECT_EQ(json::parse(envelope)["sealed"].get<std::string>().size(), sealed_chars) << size;
    EXPECT_EQ(cipher->open_at(envelope, "mac", kNow), payload) << size;
  }
  EXPECT_EQ(ErrorOf([&] { cipher->seal_at(Bytes(120001), "mac", kNow, "big"); }),
            CompanionCryptoError::PayloadTooLarge);
}

TEST(CipherTest, SignedRoundTripBetweenPinnedDevices) {
  const Device phone = MakeDevice(kPhonePrivate);
  const Device mac = MakeDevice(kMacPrivate);
  auto on_mac = Signed(mac, phone);
  auto on_phone = Signed(phone, mac);
  const Bytes envelope = on_mac->seal_at(AsBytes("answer"), "mac", kNow, "m-2");
  const json doc = json::parse(envelope);
  EXPECT_EQ(doc["v"], 2);
  EXPECT_EQ(doc["deviceId"], mac.id);
  EXPECT_EQ(doc["signature"].get<std::string>().size(), 86u);
  EXPECT_EQ(AsText(on_phone->open_at(envelope, "mac", kNow)), "answer");

  // A third device with the same pairing key cannot pass as the Mac.
  const Device intruder =
      MakeDevice(FromHex("00000000000000000000000000000000000000000000000000000000000000ff"));
  const Bytes forged = Signed(intruder, phone)->seal_at(AsBytes("x"), "mac", kNow, "m-3");
  EXPECT_EQ(ErrorOf([&] { Signed(phone, mac)->open_at(forged, "mac", kNow); }),
            CompanionCryptoError::InvalidDeviceProof);
  // Forged device id: the signature still does not verify against the pinned key.
  const Bytes relabelled = Edit(forged, [&](json& d) { d["deviceId"] = mac.id; });
  EXPECT_EQ(ErrorOf([&] { Signed(phone, mac)->open_at(relabelled, "mac", kNow); }),
            CompanionCryptoError::InvalidDeviceProof);
  // Another pair id fails the signature before decryption.
  EXPECT_EQ(ErrorOf([&] { Signed(phone, mac, "other-pair")->open_at(envelope, "mac", kNow); }),
            CompanionCryptoError::InvalidDeviceProof);
}

TEST(CipherTest, VersionMustMatchWhetherAPeerIsPinned) {
  const Device phone = MakeDevice(kPhonePrivate);
  const Device mac = MakeDevice(kMacPrivate);
  const Bytes v1 = Plain()->seal_at(AsBytes("x"), "mac", kNow, "a");
  const Bytes v2 = Signed(mac, phone)->seal_at(AsBytes("x"), "mac", kNow, "b");
  // Checked before the time window, so expired envelopes report the proof failure.
  for (const int64_t at : {kNow, kNow + 3600000}) {
    EXPECT_EQ(ErrorOf([&] { Signed(phone, mac)->open_at(v1, "mac", at); }),
              CompanionCryptoError::InvalidDeviceProof);
    EXPECT_EQ(ErrorOf([&] { Plain()->open_at(v2, "mac", at); }), CompanionCryptoError::InvalidDeviceProof);
  }
  // An identity without a pinned peer seals unsigned envelopes.
  CompanionCipher identity_only(KeyBytes(), kPairId, DeviceIdentity(mac.id, mac.private_key), std::nullopt);
  EXPECT_EQ(json::parse(identity_only.seal_at(AsBytes("x"), "mac", kNow, "c"))["v"], 1);
}

TEST(CipherTest, TimeWindowIsInclusiveAtBothEdges) {
  const Bytes envelope = Plain()->seal_at(AsBytes("x"), "mac", kNow, "t");
  EXPECT_NO_THROW(Plain()->open_at(envelope, "mac", kNow + 600000));
  EXPECT_NO_THROW(Plain()->open_at(envelope, "mac", kNow - 120000));
  EXPECT_EQ(ErrorOf([&] { Plain()->open_at(envelope, "mac", kNow + 600001); }),
            CompanionCryptoError::ExpiredEnvelope);
  EXPECT_EQ(ErrorOf([&] { Plain()->open_at(envelope, "mac", kNow - 120001); }),
            CompanionCryptoError::ExpiredEnvelope);
  // Extreme clocks do not overflow the window arithmetic.
  const Bytes at_max = Plain()->seal_at(AsBytes("x"), "mac", INT64_MAX, "u");
  EXPECT_NO_THROW(Plain()->open_at(at_max, "mac", INT64_MAX));
  const Bytes at_min = Plain()->seal_at(AsBytes("x"), "mac", INT64_MIN, "w");
  EXPECT_EQ(ErrorOf([&] { Plain()->open_at(at_min, "mac", 0); }), CompanionCryptoError::ExpiredEnvelope);
}

TEST(CipherTest, ReplayMemoryForgetsOnlyIdsOlderThanTheWindow) {
  auto receiver = Plain();
  const Bytes first = Plain()->seal_at(AsBytes("x"), "mac", kNow, "same");
  receiver->open_at(first, "mac", kNow);
  // The same id sent later is still refused while the first send time lies within the window...
  const Bytes again = Plain()->seal_at(AsBytes("y"), "mac", kNow + 500000, "same");
  EXPECT_EQ(ErrorOf([&] { receiver->open_at(again, "mac", kNow + 500000); }),
            CompanionCryptoError::ReplayedEnvelope);
  // ...and accepted once it has fallen out of it.
  const Bytes late = Plain()->seal_at(AsBytes("z"), "mac", kNow + 600001, "same");
  EXPECT_EQ(AsText(receiver->open_at(late, "mac", kNow + 600001)), "z");
  // A replayed id is reported before a malformed body.
  const Bytes short_sealed = Edit(late, [](json& d) { d["sealed"] = "AAAA"; });
  EXPECT_EQ(ErrorOf([&] { receiver->open_at(short_sealed, "mac", kNow + 600001); }),
            CompanionCryptoError::ReplayedEnvelope);
  // A failed open records nothing.
  const Bytes tampered = Edit(Plain()->seal_at(AsBytes("x"), "mac", kNow, "fresh"),
                              [](json& d) { d["sentAtMillis"] = kNow + 1; });
  EXPECT_EQ(ErrorOf([&] { receiver->open_at(tampered, "mac", kNow); }),
            CompanionCryptoError::InvalidEnvelope);
  EXPECT_NO_THROW(receiver->open_at(Plain()->seal_at(AsBytes("x"), "mac", kNow, "fresh"), "mac", kNow));
}

TEST(CipherTest, ConcurrentOpensOfOneEnvelopeAcceptItOnce) {
  const Bytes envelope = Plain()->seal_at(Bytes(30000, 1), "mac", kNow, "race");
  for (int round = 0; round < 20; ++round) {
    auto receiver = Plain();
    std::atomic<int> accepted{0};
    std::atomic<int> replayed{0};
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        try {
          receiver->open_at(envelope, "mac", kNow);
          ++accepted;
        } catch (const CryptoError& e) {
          if (e.error() == CompanionCryptoError::ReplayedEnvelope) ++replayed;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(replayed.load(), 3);
  }
}

TEST(CipherTest, MalformedOrTamperedEnvelopesAreRefused) {
  const Bytes good = Plain()->seal_at(AsBytes("x"), "mac", kNow, "e");
  const std::string sealed = json::parse(good)["sealed"];
  std::string flipped = sealed;
  flipped[100] = flipped[100] == 'A' ? 'B' : 'A';
  const std::pair<const char*, Bytes> invalid[] = {
      {"not json", AsBytes("{")},
      {"array", AsBytes("[]")},
      {"trailing text", AsBytes(AsText(good) + " x")},
      {"repeated key", AsBytes("{\"v\":1," + AsText(good).substr(1))},
      {"v as float", Edit(good, [](json& d) { d["v"] = 1.0; })},
      {"v 3", Edit(good, [](json& d) { d["v"] = 3; })},
      {"v too large", AsBytes("{\"v\":9223372036854775808" + AsText(good).substr(6))},
      {"kind", Edit(good, [](json& d) { d["kind"] = "plaintext"; })},
      {"empty message id", Edit(good, [](json& d) { d["messageId"] = ""; })},
      {"missing sealed", Edit(good, [](json& d) { d.erase("sealed"); })},
      {"sealed padded", Edit(good, [&](json& d) { d["sealed"] = sealed + "="; })},
      {"sealed std alphabet", Edit(good, [&](json& d) { d["sealed"] = "+" + sealed.substr(1); })},
      {"sealed flipped", Edit(good, [&](json& d) { d["sealed"] = flipped; })},
      {"sealed short", Edit(good, [](json& d) { d["sealed"] = base64url::encode(Bytes(27)); })},
      {"message id changed", Edit(good, [](json& d) { d["messageId"] = "f"; })},
      {"send time changed", Edit(good, [](json& d) { d["sentAtMillis"] = kNow - 1; })},
      {"device id wrong type", Edit(good, [](json& d) { d["deviceId"] = 5; })},
  };
  for (const auto& [name, envelope] : invalid) {
    const auto& sent = envelope;  // the analyzer loses a structured binding a lambda captures
    EXPECT_EQ(ErrorOf([&sent] { Plain()->open_at(sent, "mac", kNow); }),
              CompanionCryptoError::InvalidEnvelope)
        << name;
  }
  // Unknown keys and explicit nulls are accepted; keys may come in any order.
  const Bytes lenient = Edit(good, [](json& d) {
    d["deviceId"] = nullptr;
    d["note"] = {1, 2};
  });
  EXPECT_EQ(AsText(Plain()->open_at(lenient, "mac", kNow)), "x");
}

TEST(CipherTest, OpensFixedEnvelopesMadeByAnIndependentImplementation) {
  const Device phone = MakeDevice(kPhonePrivate);
  const Device mac = MakeDevice(kMacPrivate);
  const std::string v1 =
      R"({"v":1,"kind":"ciphertext","sender":"phone","messageId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
      R"("sentAtMillis":1700000000000,"sealed":"AAECAwQFBgcICQoLRwLWEq2ArnfiYfrq0kPSxyl8LZ5a0fXWks1PL7fDqhirugRWBWu4Mt4O1UciLYKSRPPKJ_B8CXCVPYCzsklfRFqWbNB5e4zLtv4AxEUlpEKSIGPI3Mn5wldXNGbSWhMnYVLzTA7rYrA0tpQY4t-L1RDNyAFJb48w51X9ZyhMxKQR-KpsHn1h-aJL4guXcOZonF5Jn5-7OeAm9ULdUHhDRDk9NL9DVWbUDcl3UHUqLBE3ZGCIIQHZFs91am3bbx1ZueYgUKd3fGOd_HlMEOtzLkvUUtyXqhBb2zswbeviJVDpiX4FTIqpj_jtEqIfu9b7AjkT3zeaIw-9wc3ZITboK757WDo3cOKU3XXYrR2HkKBwHmBnKiErBduFx_ugXhDhq6l04hBvZL04lpDwoD8KeTJg8fTjPmW9Mpu3vD2X70NjP9WAIcrSQwlK0Yr3ebfIObB9Lja-L6LjCdLMJxviVfOFU3Mv_thhigUOiT0fyIIuV7XTRFuqazVPnnZ2_fOYDylqcy2teXYL2lTVlOq4LUihxhE1ivh-l7p07OdMEfyz0P3BaXv72AoSdvhVUhoP98HuuLYpik9NE0lHLAG10tDQBHcE_RXXQbBK_Vs-f_vDIMH4aTC0lulvEBq7VSwes0WDqz05dWT7AK4nQgZHKjoGezCXBEuKHag7921C-bZdyuGourvwi_e_GrELOM5a"})";
  const std::string v2 =
      R"({"v":2,"kind":"ciphertext","sender":"phone","messageId":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
      R"("sentAtMillis":1700000000000,"sealed":"DA0ODxAREhMUFRYXmP5p0RcTkD9YCiW08t5zsgBWuLujKG7_zvevtbH1la95oj9wtJBzNEqmWwe7-U-P2QPuhPyhQeYbqi8J77gf7U5_FZ6k54kEoC3iLhVZX91vfZkSBINVY8N4mp5L8XDO4PaLvWhjD_E82H7wvMtxpTR6KWmgKnghMLWRzzaosXtqsr4oIhXZZESAQvQajAJx1tpHXcWEmxxs8VnKDaqYBjcxDrWHaWjIuYiGY828uY86LOScLOpsmhd0dq6Wir595eYX-CtBVzuvFhuOdh0JEsIb3gRdBLkZeafok5W_5jxfmANtZymcT0Ql0oinuN9hpdraei99YsRH6_Hs21b0IOhHCQSPtANUnUhMhvHTNx8jFpd7bw_YFMjx5ig8mtbrkx-Ou1ukg0r3kHwKkg1iC3IN4jwocbDbEQai3ATVDF0Ts_bcUx2lfjVQ-Dztr6NxVYkNzJrwmDGDfyakS2w9xVsFFH381ABAMDbI0pXhV5_r13JTKhbLNFTpucciAcJI4YWlTxAOxn8RFR9EoPHngm_Mf0mCqX6G3QxfO2vB5T1bVgCZJrnbyht7c6osvYrOkDTtixT4WjSjAohCZ826MeSVgXImheDzZsvvAzk4ZTMjfVTDz1hnX3Gd9_UPO2RbiNTP_mPIBkCoQc7HIp6YcVA8ICW-jekowICKjM4pgiNNX_YQLPKVjha74E19Uo3r",)"
      R"("deviceId":"sYuGzhOJ5G3oeqSlExzoPA","signature":"z7xvo-jpefYcLK0Z2wyEQVesD7_QkDXEmwLpksggPEW9ZWpZIBo-sRhNc67rCB2tE0HVbkZvcJiubHUSPL5P8Q"})";
  EXPECT_EQ(AsText(Plain()->open_at(AsBytes(v1), "phone", kNow)), "hello mac");
  ASSERT_EQ(phone.id, "sYuGzhOJ5G3oeqSlExzoPA");
  EXPECT_EQ(AsText(Signed(mac, phone)->open_at(AsBytes(v2), "phone", kNow)), "hello mac");
}

TEST(CipherTest, ConstructionValidatesKeysAndRefusesHalfPairs) {
  const Device phone = MakeDevice(kPhonePrivate);
  const Bytes public_key(phone.public_key.begin(), phone.public_key.end());
  EXPECT_EQ(ErrorOf([] { CompanionCipher(Bytes(31), kPairId, std::nullopt, std::nullopt); }),
            CompanionCryptoError::InvalidPairingKey);
  EXPECT_EQ(ErrorOf([] { DeviceIdentity("d", Bytes(32, 0)); }), CompanionCryptoError::InvalidDeviceProof);
  EXPECT_EQ(ErrorOf([] { DeviceIdentity("d", Bytes(23, 1)); }), CompanionCryptoError::InvalidDeviceProof);
  EXPECT_EQ(ErrorOf([] { DeviceIdentity("d", Bytes(33, 1)); }), CompanionCryptoError::InvalidDeviceProof);
  EXPECT_EQ(ErrorOf([] { DeviceIdentity("d", Bytes(32, 0xff)); }), CompanionCryptoError::InvalidDeviceProof);
  EXPECT_NO_THROW(DeviceIdentity("d", Bytes(24, 1)));  // left-padded
  EXPECT_EQ(ErrorOf([] { PinnedPeer("p", Bytes(65, 4)); }), CompanionCryptoError::InvalidDeviceProof);

  using std::nullopt;
  EXPECT_EQ(CompanionCipher::from_parts(KeyBytes(), kPairId, phone.id, kPhonePrivate, phone.id, public_key)
                ->version(),
            2);
  EXPECT_EQ(CompanionCipher::from_parts(KeyBytes(), kPairId, nullopt, nullopt, nullopt, nullopt)->version(),
            1);
  const std::pair<const char*, std::function<void()>> half_pairs[] = {
      {"identity id only",
       [&] { CompanionCipher::from_parts(KeyBytes(), kPairId, phone.id, nullopt, phone.id, public_key); }},
      {"identity key only",
       [&] {
         CompanionCipher::from_parts(KeyBytes(), kPairId, nullopt, kPhonePrivate, phone.id, public_key);
       }},
      {"peer id only",
       [&] { CompanionCipher::from_parts(KeyBytes(), kPairId, phone.id, kPhonePrivate, phone.id, nullopt); }},
      {"peer key only",
       [&] { CompanionCipher::from_parts(KeyBytes(), kPairId, nullopt, nullopt, nullopt, public_key); }},
      // Identity is checked before the key.
      {"bad identity, bad key",
       [&] { CompanionCipher::from_parts(Bytes(3), kPairId, "d", Bytes(32), nullopt, nullopt); }},
  };
  for (const auto& [name, build] : half_pairs) {
    EXPECT_EQ(ErrorOf(build), CompanionCryptoError::InvalidDeviceProof) << name;
  }
}

// Succeeds for the first `successes` fills, then fails.
class FailingRandom final : public RandomSource {
 public:
  explicit FailingRandom(int successes) : left_(successes) {}
  bool fill(std::span<uint8_t> out) override {
    if (left_-- <= 0) return false;
    std::fill(out.begin(), out.end(), uint8_t{0x42});
    return true;
  }

 private:
  std::atomic<int> left_;
};

TEST(CipherTest, ARandomSourceFailureFailsTheSealInsteadOfWeakeningIt) {
  // seal draws the message id, then the padding, then the nonce.
  for (int successes = 0; successes < 3; ++successes) {
    CompanionCipher cipher(KeyBytes(), kPairId, std::nullopt, std::nullopt,
                           std::make_shared<FailingRandom>(successes));
    EXPECT_EQ(ErrorOf([&] { cipher.seal(AsBytes("x"), "mac"); }), CompanionCryptoError::EncryptionFailed)
        << successes;
  }
  CompanionCipher working(KeyBytes(), kPairId, std::nullopt, std::nullopt,
                          std::make_shared<FailingRandom>(3));
  const Bytes envelope = working.seal(AsBytes("x"), "mac");
  EXPECT_EQ(json::parse(envelope)["messageId"], "42424242-4242-4242-8242-424242424242");
  EXPECT_EQ(AsText(Plain()->open(envelope, "mac")), "x");
}

TEST(CipherTest, EnvelopeLabelsAreFixed) {
  EXPECT_EQ(detail::associated_data(2, "pair", "mac", "id", -5), "mivo-e2ee-v2|pair|mac|id|-5");
  EXPECT_EQ(detail::signing_message(2, "pair", "mac", "id", 7, "SEALED"),
            "mivo-e2ee-sign-v2\npair\nmac\nid\n7\nSEALED");
}

}  // namespace
}  // namespace mivo_crypto
