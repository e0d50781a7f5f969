#include "mivo_crypto/pairing.hpp"

#include "mivo_crypto/base64url.hpp"
#include "mivo_crypto/error.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace mivo_crypto {
namespace {

using testing::ErrorOf;
using testing::FromHex;
using testing::KeyBytes;

using nlohmann::ordered_json;

// Independently computed: device id of the RFC 6979 P-256 test key, pair material of bytes 0..31.
const std::vector<uint8_t> kMacPublicKey = FromHex(
    "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
constexpr const char* kMacDeviceId = "sYuGzhOJ5G3oeqSlExzoPA";
constexpr const char* kPairingKey = "mivo1_AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
constexpr const char* kPairId = "QkRjPKsIQ0bWlnpU2BD6vA";

TEST(PairingTest, DeviceIdsAndPairMaterialMatchFixedVectors) {
  EXPECT_EQ(device_id_for_public_key(kMacPublicKey), kMacDeviceId);
  EXPECT_EQ(device_id_for_public_key({}), "47DEQpj8HBSa-_TImW-5JA");
  const PairMaterial material = derive_pair_material(KeyBytes());
  EXPECT_EQ(material.pairing_key, kPairingKey);
  EXPECT_EQ(material.pair_id, kPairId);
  EXPECT_EQ(material.pairing_key.size(), 49u);
  EXPECT_EQ(material.pair_id.size(), 22u);
  for (const size_t size : {0, 31, 33}) {
    EXPECT_EQ(ErrorOf([&] { derive_pair_material(std::vector<uint8_t>(size)); }),
              CompanionCryptoError::InvalidPairingKey);
  }
}

TEST(PairingTest, PairingKeyTextParsesBackAndRefusesMalformedText) {
  const auto expected = KeyBytes();
  for (const std::string& ok :
       {std::string(kPairingKey), std::string(kPairingKey) + "\n", "  " + std::string(kPairingKey) + " \t",
        "\xe3\x80\x80" + std::string(kPairingKey)}) {
    const PairingKeyBytes key = parse_pairing_key(ok);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), expected.begin())) << ok;
  }
  const std::string body = std::string(kPairingKey).substr(6);
  const std::string bad[] = {
      body,                            // no prefix
      "MIVO1_" + body,                 // prefix is case-sensitive
      std::string(kPairingKey) + "=",  // padding
      "mivo1_" + base64url::encode(std::vector<uint8_t>(31, 7)),
      "mivo1_" + base64url::encode(std::vector<uint8_t>(33, 7)),
      "mivo1_+" + body.substr(1),  // standard alphabet
      "mivo1_/" + body.substr(1),
      "",
  };
  for (const auto& text : bad) {
    EXPECT_EQ(ErrorOf([&] { parse_pairing_key(text); }), CompanionCryptoError::InvalidPairingKey) << text;
  }
}

constexpr int64_t kNow = 1700000000000;

ordered_json ValidPayload() {
  return {{"v", 1},
          {"enrollmentID", "0f8fad5b-d9cb-469f-a165-70867728950e"},
          {"secret", base64url::encode(std::vector<uint8_t>(32, 9))},
          {"pairingKey", kPairingKey},
          {"pairID", kPairId},
          {"expiresAtMillis", kNow + 1},
          {"mac",
           {{"deviceID", kMacDeviceId},
            {"publicKey", base64url::encode(kMacPublicKey)},
            {"displayName", "Studio Mac"}}}};
}

std::string Link(const std::string& json_text) {
  return "mivo://companion-pair/" +
         base64url::encode(std::vector<uint8_t>(json_text.begin(), json_text.end()));
}

TEST(PairingTest, ReadsAValidLinkWithItsTextsAsWritten) {
  const PairingPayload payload = parse_pairing_payload(Link(ValidPayload().dump()), kNow);
  EXPECT_EQ(payload.version, 1);
  EXPECT_EQ(payload.enrollment_id, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(payload.pairing_key, kPairingKey);
  EXPECT_EQ(payload.pair_id, kPairId);
  EXPECT_EQ(payload.expires_at_millis, kNow + 1);
  EXPECT_EQ(payload.mac.device_id, kMacDeviceId);
  EXPECT_EQ(payload.mac.public_key, base64url::encode(kMacPublicKey));
  EXPECT_EQ(payload.mac.display_name, "Studio Mac");

  // Slashes after the prefix and at the end are ignored; members may come in any order, unknown ones are
  // ignored.
  const std::string link = Link(ValidPayload().dump());
  EXPECT_EQ(parse_pairing_payload("mivo://companion-pair//" + link.substr(22) + "/", kNow), payload);
  ordered_json reordered = ValidPayload();
  reordered.erase("v");
  reordered["v"] = 1;
  reordered["extra"] = {1, 2};
  EXPECT_EQ(parse_pairing_payload(Link(reordered.dump()), kNow), payload);
  for (const char* id : {"0F8FAD5BD9CB469FA16570867728950E", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                         "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    ordered_json alt = ValidPayload();
    alt["enrollmentID"] = id;
    EXPECT_NO_THROW(parse_pairing_payload(Link(alt.dump()), kNow)) << id;
  }
}

TEST(PairingTest, EveryFaultOfALinkIsAnInvalidPairingCode) {
  const std::string good = Link(ValidPayload().dump());
  const auto mutated = [](const std::function<void(ordered_json&)>& change) {
    ordered_json doc = ValidPayload();
    change(doc);
    return Link(doc.dump());
  };
  const std::pair<const char*, std::string> cases[] = {
      {"capital scheme", "MIVO://companion-pair/" + good.substr(22)},
      {"leading space", " " + good},
      {"padding", good + "=="},
      {"not json", Link("{\"v\":1")},
      {"trailing text", Link(ValidPayload().dump() + " x")},
      {"repeated key", Link(ValidPayload().dump().insert(1, "\"v\":1,"))},
      {"version 2", mutated([](auto& d) { d["v"] = 2; })},
      {"version as float", mutated([](auto& d) { d["v"] = 1.0; })},
      {"expired now", mutated([](auto& d) { d["expiresAtMillis"] = kNow; })},
      {"expiry as text", mutated([](auto& d) { d["expiresAtMillis"] = "soon"; })},
      {"enrollment not uuid", mutated([](auto& d) { d["enrollmentID"] = "enrolment-1"; })},
      {"deviceId spelling", mutated([](auto& d) {
         d["mac"].erase("deviceID");
         d["mac"]["deviceId"] = kMacDeviceId;
       })},
      {"device id of other key", mutated([](auto& d) { d["mac"]["deviceID"] = "47DEQpj8HBSa-_TImW-5JA"; })},
      {"short public key",
       mutated([](auto& d) { d["mac"]["publicKey"] = base64url::encode(std::vector<uint8_t>(33, 2)); })},
      {"secret of 31 bytes",
       mutated([](auto& d) { d["secret"] = base64url::encode(std::vector<uint8_t>(31, 9)); })},
      {"foreign pair id", mutated([](auto& d) { d["pairID"] = "AAAAAAAAAAAAAAAAAAAAAA"; })},
      {"bad pairing key", mutated([](auto& d) { d["pairingKey"] = "mivo1_short"; })},
      {"missing display name", mutated([](auto& d) { d["mac"].erase("displayName"); })},
  };
  for (const auto& [name, link] : cases) {
    const auto& payload = link;  // the analyzer loses a structured binding a lambda captures
    EXPECT_EQ(ErrorOf([&payload] { parse_pairing_payload(payload, kNow); }),
              CompanionCryptoError::InvalidPairingCode)
        << name;
  }
  // One millisecond earlier the same link is still valid.
  EXPECT_NO_THROW(parse_pairing_payload(mutated([](auto& d) { d["expiresAtMillis"] = kNow; }), kNow - 1));
}

}  // namespace
}  // namespace mivo_crypto
