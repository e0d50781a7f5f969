// The device identity, the pairing records in the keychain, signatures, the envelope cipher
// between this computer and a test phone, and the pairing link as the core's parser reads it.
#include <QTest>
#include <QUuid>

#include "Companion/CompanionCipher.hpp"
#include "Companion/CompanionKeys.hpp"
#include "Companion/CompanionP256.hpp"
#include "Companion/CompanionRules.hpp"
#include "LocalAI/Companion/CompanionPairingLink.hpp"
#include "MivoCore/Functions.hpp"
#include "MivoCore/Records.hpp"
#include "Platform/InMemoryKeychain.hpp"

using namespace mivo;

namespace {

// Only the direct keychain.put calls use this, to plant items that the store did not write itself.
const QString kPairing = QString::fromLatin1(MivoCompanionKeyStore::kPairingService);

// Runs f and returns the error case it threw, so a refusal can be compared like any other value.
// An exception of another type passes through to the caller.
template <class F>
MivoCompanionCryptoError::Case cryptoFailure(F&& f) {
  try {
    f();
  } catch (const MivoCompanionCryptoError& error) {
    return error.errorCase();
  }
  // Reached only when f returned normally. qFatal ends the process, so an expected refusal that
  // does not come stops the whole run instead of failing one check.
  qFatal("no MivoCompanionCryptoError");
}

}  // namespace

// Each slot builds its own InMemoryKeychain, so no slot depends on items left by another or on the
// order in which they run.
class CompanionKeysTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void deviceIdentityIsKeptPerAccount() {
    InMemoryKeychain keychain;
    MivoCompanionKeyStore store(keychain);
    const auto first = store.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::mac);
    // The whole identity is compared, so the second call must read back the stored key; a freshly
    // generated one would differ.
    QCOMPARE(store.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::mac), first);
    QVERIFY(store.loadOrCreateDeviceIdentity("u2", MivoCompanionRole::mac).publicKey != first.publicKey);
    // Unpadded base64url carries 6 bits per character: 22 characters hold 16 bytes, and the 87 of
    // the public key hold 65, the size of an uncompressed P-256 point. The private key is raw
    // bytes, hence 32.
    QCOMPARE(first.deviceID.size(), 22);
    QCOMPARE(first.publicKey.size(), 87);
    QCOMPARE(first.privateKeyData.size(), 32);
    // The keychain account joins user and role with a colon, so one user can hold a separate
    // identity for each role.
    QCOMPARE(keychain.accessibilityOf(MivoCompanionKeyStore::kDeviceKeyService, "u1:mac"),
             std::optional(KeychainAccessibility::afterFirstUnlockThisDeviceOnly));
  }

  void signaturesAreRawAndVerify() {
    InMemoryKeychain keychain;
    const auto identity =
        MivoCompanionKeyStore(keychain).loadOrCreateDeviceIdentity("u1", MivoCompanionRole::mac);
    const QString message = QStringLiteral("label\nGET\n/v2/companion/relay");
    const QString one = signWithCompanionDeviceKey(message, identity);
    const QString two = signWithCompanionDeviceKey(message, identity);
    // 86 characters decode to 64 bytes, the two 32-byte halves of a raw signature. A DER signature
    // would be longer and vary in length.
    QCOMPARE(one.size(), 86);
    const QByteArray publicKey = *fromBase64URLUnpadded(identity.publicKey);
    // ECDSA may give different bytes for the same message, so the two signatures are each verified
    // and never compared with each other.
    for (const QString& signature : {one, two})
      QVERIFY(p256::verify(message.toUtf8(), *fromBase64URLUnpadded(signature), publicKey));
    QVERIFY(!p256::verify("other", *fromBase64URLUnpadded(one), publicKey));
    QVERIFY(!companionDeviceIdentityOf(QByteArray(32, '\0')));
    // A P-256 private key must be below the group order. 32 bytes of 0xff exceed it, so the right
    // length alone does not make a key.
    QVERIFY(!companionDeviceIdentityOf(QByteArray(32, '\xff')));
  }

  void pairingRecords() {
    InMemoryKeychain keychain;
    MivoCompanionKeyStore store(keychain);
    QVERIFY(!store.loadKeyMaterial("u1"));
    store.deletePairingRecord("u1");  // nothing stored: fine

    const MivoCompanionKeyMaterial created = store.createKeyMaterial("u1");
    QCOMPARE(created.keyData.size(), 32);
    // The 6 characters of the prefix plus 43 for the 32 key bytes in unpadded base64url make 49.
    QCOMPARE(created.pairingKey.size(), 49);
    QVERIFY(created.pairingKey.startsWith(QLatin1String("mivo1_")));
    QCOMPARE(created.pairID.size(), 22);
    QCOMPARE(store.loadKeyMaterial("u1"), std::optional(created));

    const MivoCompanionPeerIdentity phone{"d", "k", "Phone"};
    store.savePairingRecord(created.keyData, phone, "u1");
    QCOMPARE(store.loadKeyMaterial("u1")->peerIdentity, std::optional(phone));
    // Deleting removes the key together with the peer, so the next load finds nothing at all.
    store.deletePairingRecord("u1");
    QVERIFY(!store.loadKeyMaterial("u1"));

    // Items of the raw-key format.
    keychain.put(kPairing, "raw", QByteArray(32, '\x07'), KeychainKind::dataProtection);
    // A bare 32-byte item still loads as key material, just without a peer.
    QCOMPARE(store.loadKeyMaterial("raw")->peerIdentity, std::nullopt);
    keychain.put(kPairing, "short", QByteArray(31, '\x07'), KeychainKind::dataProtection);
    // One byte short is an error and not an empty result, so a damaged item cannot pass for an
    // account that was never paired.
    QCOMPARE(cryptoFailure([&] { store.loadKeyMaterial("short"); }),
             MivoCompanionCryptoError::Case::invalidPairingKey);

    // The record was deleted above, so only the simulated read failure can make this load throw
    // instead of returning empty.
    keychain.failReads("u1", true);
    try {
      store.loadKeyMaterial("u1");
      QFAIL("a failed read is no missing item");
    } catch (const MivoCompanionCryptoError& error) {
      QCOMPARE(error.errorCase(), MivoCompanionCryptoError::Case::keychain);
      QVERIFY(
          error.userMessage().startsWith("The pairing key could not be stored securely (Keychain status "));
    }
  }

  void envelopesBetweenThisComputerAndThePhone() {
    InMemoryKeychain keychain;
    MivoCompanionKeyStore store(keychain);
    const auto mac = store.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::mac);
    const auto phone = store.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::iphone);
    const auto impostor = store.loadOrCreateDeviceIdentity("u2", MivoCompanionRole::iphone);
    MivoCompanionKeyMaterial material = store.createKeyMaterial("u1");
    material.peerIdentity = MivoCompanionPeerIdentity{phone.deviceID, phone.publicKey, "Phone"};
    // Both sides share the key and pair ID; each names the other as its peer.
    MivoCompanionKeyMaterial phoneMaterial = material;
    phoneMaterial.peerIdentity = MivoCompanionPeerIdentity{mac.deviceID, mac.publicKey, "Desk"};

    MivoCompanionCipher onMac(material, mac);
    MivoCompanionCipher onPhone(phoneMaterial, phone);
    QVERIFY(onMac.hasCoreCipher() && onPhone.hasCoreCipher());
    const QByteArray envelope = onPhone.seal("hello", MivoCompanionRole::iphone);
    QCOMPARE(onMac.open(envelope, MivoCompanionRole::iphone), QByteArray("hello"));
    // Opening succeeded just above, so the cipher must remember what it has opened. This check
    // depends on running after that first open.
    QCOMPARE(cryptoFailure([&] { onMac.open(envelope, MivoCompanionRole::iphone); }),
             MivoCompanionCryptoError::Case::replayedEnvelope);
    QCOMPARE(onPhone.open(onMac.seal("back", MivoCompanionRole::mac), MivoCompanionRole::mac),
             QByteArray("back"));

    // A phone that signs with another key than the paired one is refused.
    MivoCompanionCipher substituted(phoneMaterial, impostor);
    // The substituted cipher has the right pairing key and differs only in its device identity, so
    // knowing the shared key is not enough to be accepted.
    const auto refused = cryptoFailure(
        [&] { onMac.open(substituted.seal("x", MivoCompanionRole::iphone), MivoCompanionRole::iphone); });
    QVERIFY2(refused == MivoCompanionCryptoError::Case::invalidDeviceProof ||
                 refused == MivoCompanionCryptoError::Case::invalidEnvelope,
             "the envelope of a substituted key never opens");

    MivoCompanionKeyMaterial broken = material;
    // Leaves 31 key bytes. Construction does not throw; the cipher reports that it has no core,
    // and the error comes only when something is sealed.
    broken.keyData.chop(1);
    MivoCompanionCipher empty(broken, mac);
    QVERIFY(!empty.hasCoreCipher());
    try {
      empty.seal("x", MivoCompanionRole::mac);
      QFAIL("sealed without a cipher");
    } catch (const MivoCompanionCryptoError& error) {
      QCOMPARE(error.errorCase(), MivoCompanionCryptoError::Case::encryptionFailed);
      QCOMPARE(error.userMessage(), QStringLiteral("The encrypted companion message could not be verified."));
    }
  }

  void thePairingLinkParsesInTheCore() {
    InMemoryKeychain keychain;
    MivoCompanionKeyStore store(keychain);
    const auto mac = store.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::mac);
    const MivoCompanionKeyMaterial material = store.createKeyMaterial("u1");
    const qint64 expires = QDateTime::currentMSecsSinceEpoch() + 300'000;
    const MivoCompanionPairingPayload payload{1,
                                              QUuid::createUuid().toString(QUuid::WithoutBraces),
                                              base64URLUnpadded(companionRandomBytes(32)),
                                              material.pairingKey,
                                              material.pairID,
                                              expires,
                                              {mac.deviceID, mac.publicKey, "Desk"}};
    const QString link = companionPairingLink(payload);
    // The link expires 300,000 ms after now, and the parser is given a time one second before
    // that, so the result does not depend on how fast the test runs.
    const auto parsed = MivoCore::parseCompanionPairingPayload(link.toStdString(), expires - 1000);
    QCOMPARE(QString::fromStdString(parsed.macDeviceId), mac.deviceID);
    QCOMPARE(QString::fromStdString(parsed.pairId), material.pairID);
    QCOMPARE(QString::fromStdString(parsed.macDisplayName), QStringLiteral("Desk"));
  }
};

// Runs the slots under a QCoreApplication, with no display needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CompanionKeysTest)
#include "CompanionKeysTest.moc"
