// The self-host secret store over the in-memory keychain: moves from the legacy keychain and
// from user defaults, and the get-or-create keys, which never replace a secret they could not read;
// and the quit's bounded wait for a keychain read that is never answered.
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "Data/DataComposition.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::Environment;

namespace {
// Runs the secret store's migrations, writes and key creation against a keychain whose reads, adds
// and removes can be made to fail per account. Most cases build a fresh Environment, seed its
// keychain or defaults, call env.secrets, and then inspect the keychain directly with peek and
// addCount. Looking behind the store this way shows what was really stored, not just what the
// store reported. The stalled-read case instead builds a whole DataComposition around a keychain
// that blocks, so it can control when pool work ends.
const QString kService = QString::fromLatin1(kSelfHostKeychainService);
const QString kToken = QString::fromLatin1(kPairingTokenAccount);
const QString kDbKey = QString::fromLatin1(kDatabaseKeyAccount);
const QString kBridge = QString::fromLatin1(kBrowserBridgeKeyAccount);
const QString kLegacyA = QStringLiteral("selfHost.pairingToken");
const QString kLegacyB = QStringLiteral("backend.selfHostedToken");
// A keychain whose reads wait until released, as one behind an unanswered prompt does.
class StalledKeychain : public InMemoryKeychain {
 public:
  // Signals entered before blocking, so a test can know that a read is under way. The base class
  // read runs only after release, with the mutex still held.
  KeychainRead read(const QString& service, const QString& account, KeychainKind kind) override {
    entered.release();
    mivo_base::MutexLock lock(mutex_);
    // The predicate is tested under the mutex, so a spurious wake-up goes back to waiting, and a
    // release that came before the read lets it straight through.
    released_.wait(mutex_, [this]() REQUIRES(mutex_) { return isReleased_; });
    return InMemoryKeychain::read(service, account, kind);
  }
  // The flag is never set back, so after one release every waiting and later read passes.
  void release() {
    const mivo_base::MutexLock lock(mutex_);
    isReleased_ = true;
    released_.notify_all();
  }
  // Starts at zero and gains one permit per read begun; a test acquires a permit to wait for a
  // read to start.
  QSemaphore entered;

 private:
  mivo_base::Mutex mutex_;
  mivo_base::CondVar released_;
  bool isReleased_ GUARDED_BY(mutex_) = false;
};

// Accepts exactly 64 lower-case hex digits, the text form of 32 bytes. A missing key, 63 digits or
// an upper-case digit gives false.
bool isHexKey(const std::optional<QString>& key) {
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
  return key && hex.match(*key).hasMatch();
}
}  // namespace

class SecretStoreTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void legacyItemMovesIntoTheCurrentKeychain() {
    Environment env;
    env.keychain.put(kService, QStringLiteral("relay-id"), "relay-42", KeychainKind::legacy);
    QCOMPARE(env.secrets->keychainReadMigrating(QStringLiteral("relay-id")).value,
             QStringLiteral("relay-42"));
    // The read is a move: the value must now be in the current keychain, and the legacy copy must
    // be gone.
    QCOMPARE(env.keychain.peek(kService, QStringLiteral("relay-id"), KeychainKind::dataProtection),
             "relay-42");
    QCOMPARE(env.keychain.peek(kService, QStringLiteral("relay-id"), KeychainKind::legacy), std::nullopt);
  }

  void readsTellMissingFromFailedAndUndecodable() {
    Environment env;
    QCOMPARE(env.secrets->keychainRead(kToken, false).status, KeychainStatus::itemNotFound);
    // The bytes 0xff and 0xfe cannot occur in valid UTF-8, so the item exists but cannot become a
    // string. It is reported as not found, without a value, while a read the keychain refuses is
    // reported as failure.
    env.keychain.put(kService, kToken, QByteArray("\xff\xfe", 2), KeychainKind::dataProtection);
    const SecretRead undecodable = env.secrets->keychainRead(kToken, false);
    QCOMPARE(undecodable.status, KeychainStatus::itemNotFound);
    QCOMPARE(undecodable.value, std::nullopt);
    env.keychain.failReads(kToken, true);
    QCOMPARE(env.secrets->keychainRead(kToken, false).status, KeychainStatus::failure);
  }

  void writeOfAnEmptyValueDeletes() {
    Environment env;
    // Deleting an item that was never there counts as success. A null string and nullopt both ask
    // for a delete.
    QVERIFY(env.secrets->keychainWriteDelete(QString(), QStringLiteral("nothing-here")));
    QVERIFY(env.secrets->keychainWriteDelete(QStringLiteral("v"), QStringLiteral("relay-id")));
    QVERIFY(env.secrets->keychainWriteDelete(std::nullopt, QStringLiteral("relay-id")));
    QCOMPARE(env.keychain.peek(kService, QStringLiteral("relay-id"), KeychainKind::dataProtection),
             std::nullopt);
    // From here the keychain refuses removes, and the store must pass that on as false even though
    // the item is already gone.
    env.keychain.failRemoves(QStringLiteral("relay-id"), true);
    QVERIFY(!env.secrets->keychainWriteDelete(std::nullopt, QStringLiteral("relay-id")));
    // The one add is the earlier write of "v".
    QCOMPARE(env.keychain.addCount(), 1);  // a failed delete adds nothing
  }

  // A new value replaces the stored one in place; a refused write keeps the old value and says so.
  void writeReplacesBeforeAnythingIsRemoved() {
    Environment env;
    const QString account = QStringLiteral("provider-tmdb-key");
    QVERIFY(env.secrets->keychainWriteDelete(QStringLiteral("old"), account));
    // Seeds a legacy copy beside the current one, to show that a successful write also clears the
    // legacy item. Left there, it would be a stale second value.
    env.keychain.put(kService, account, "legacy", KeychainKind::legacy);
    QVERIFY(env.secrets->keychainWriteDelete(QStringLiteral("new"), account));
    QCOMPARE(env.keychain.peek(kService, account, KeychainKind::dataProtection), "new");
    QCOMPARE(env.keychain.peek(kService, account, KeychainKind::legacy), std::nullopt);
    // With adds refused the write must return false and leave "new" readable. Removing the old
    // item before adding would lose both values here.
    env.keychain.failAdds(account, true);
    QVERIFY(!env.secrets->keychainWriteDelete(QStringLiteral("newer"), account));
    QCOMPARE(env.keychain.peek(kService, account, KeychainKind::dataProtection), "new");
    // Now removes fail and adds work. The write still succeeds, so replacing a value does not
    // depend on removing the old one first.
    env.keychain.failRemoves(account, true);
    env.keychain.failAdds(account, false);
    QVERIFY(env.secrets->keychainWriteDelete(QStringLiteral("newest"), account));
    QCOMPARE(env.keychain.peek(kService, account, KeychainKind::dataProtection), "newest");
  }

  // Supplies the rows for the test of the same name without the suffix, which Qt Test runs once
  // per row. An empty inKeychain means that no item is seeded.
  void pairingTokenMovesFromDefaults_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("inKeychain");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first key") << "aaa"
                               << ""
                               << ""
                               << "aaa";
    // An empty first value does not count as a token: the search goes on to the second key and
    // finds "bbb".
    QTest::newRow("empty first key skipped") << ""
                                             << "bbb"
                                             << ""
                                             << "bbb";
    // A token already in the keychain wins over both defaults: "aaa" and "bbb" are dropped and
    // "kept" is returned.
    QTest::newRow("keychain already holds one") << "aaa"
                                                << "bbb"
                                                << "kept"
                                                << "kept";
  }
  void pairingTokenMovesFromDefaults() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, inKeychain);
    QFETCH(QString, expected);
    Environment env;
    env.defaults->setString(kLegacyA, first);
    env.defaults->setString(kLegacyB, second);
    if (!inKeychain.isEmpty())
      env.keychain.put(kService, kToken, inKeychain.toUtf8(), KeychainKind::dataProtection);
    QCOMPARE(env.secrets->pairingToken(), expected);
    // Both old keys must be cleared in every row, including the key whose value was not chosen, so
    // no token stays behind in the defaults.
    QCOMPARE(env.defaults->string(kLegacyA), std::nullopt);
    QCOMPARE(env.defaults->string(kLegacyB), std::nullopt);
  }

  void pairingTokenStaysInDefaultsWhenTheKeychainFails() {
    Environment env;
    env.defaults->setString(kLegacyA, QStringLiteral("aaa"));
    env.keychain.failAdds(kToken, true);
    // The token is not handed out from the defaults when it could not be stored, and the defaults
    // keep what is then its only copy.
    QCOMPARE(env.secrets->pairingToken(), std::nullopt);
    QCOMPARE(env.defaults->string(kLegacyA), QStringLiteral("aaa"));
    // The move runs once per process: a later keychain recovery does not retry it.
    env.keychain.failAdds(kToken, false);
    QCOMPARE(env.secrets->pairingToken(), std::nullopt);
    QCOMPARE(env.defaults->string(kLegacyA), QStringLiteral("aaa"));
  }

  void pairingTokenStaysInDefaultsWhenTheKeychainCannotBeRead() {
    Environment env;
    env.defaults->setString(kLegacyA, QStringLiteral("aaa"));
    // The keychain and the defaults hold different values, so an overwrite would show up in the
    // last check.
    env.keychain.put(kService, kToken, "existing", KeychainKind::dataProtection);
    env.keychain.failReads(kToken, true);
    // A failed read is not taken for a missing item. Doing so would start the move and replace
    // "existing" with "aaa".
    QCOMPARE(env.secrets->pairingToken(), std::nullopt);
    QCOMPARE(env.defaults->string(kLegacyA), QStringLiteral("aaa"));
    env.keychain.failReads(kToken, false);
    QCOMPARE(env.keychain.peek(kService, kToken, KeychainKind::dataProtection), "existing");
  }

  void libraryKeyIsCreatedOnceAndKept() {
    Environment env;
    const auto key = env.secrets->libraryEncryptionKey();
    QVERIFY(isHexKey(key));
    QCOMPARE(env.secrets->libraryEncryptionKey(), key);
    QCOMPARE(env.keychain.accessibilityOf(kService, kDbKey),
             KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
  }

  void libraryKeyOfAWrongLengthIsReplaced() {
    Environment env;
    // One character short of the required 64, so the stored value cannot be used as a key.
    env.keychain.put(kService, kDbKey, QByteArray(63, 'a'), KeychainKind::dataProtection);
    const auto key = env.secrets->libraryEncryptionKey();
    QVERIFY(isHexKey(key));
    // The new key must also be what is stored; otherwise the next call would return a different
    // one.
    QCOMPARE(env.keychain.peek(kService, kDbKey, KeychainKind::dataProtection), key->toUtf8());
  }

  void unreadableLibraryKeyIsNeverReplaced() {
    Environment env;
    // 64 hex digits, so this is a valid key once it can be read.
    const QByteArray existing(64, 'c');
    env.keychain.put(kService, kDbKey, existing, KeychainKind::dataProtection);
    env.keychain.failReads(kDbKey, true);
    QCOMPARE(env.secrets->libraryEncryptionKey(), std::nullopt);
    // No add at all was attempted, so the key that could not be read is still in place.
    QCOMPARE(env.keychain.addCount(), 0);
    env.keychain.failReads(kDbKey, false);
    // The earlier failure is not remembered: as soon as reads work, the same store returns the
    // original key.
    QCOMPARE(env.secrets->libraryEncryptionKey(), QString::fromLatin1(existing));
  }

  void libraryKeyIsHandedOutOnlyWhenStored() {
    Environment env;
    env.keychain.failAdds(kDbKey, true);
    // A key that was generated but not stored is withheld, since anything encrypted with it could
    // not be opened after a restart.
    QCOMPARE(env.secrets->libraryEncryptionKey(), std::nullopt);
  }

  void randomFailureGivesNoKey() {
    Environment env;
    // A second store on the same keychain and defaults, whose random source reports failure
    // without filling the buffer.
    SelfHostSecretStore store(env.keychain, *env.defaults, [](unsigned char*, std::size_t) { return false; });
    QCOMPARE(store.libraryEncryptionKey(), std::nullopt);
    QCOMPARE(store.browserBridgeKey(), std::nullopt);
    // Neither key reached the keychain, so a buffer that was never filled is not stored as a key.
    QCOMPARE(env.keychain.addCount(), 0);
  }

  void browserBridgeKeyIsStableAndNeverAnUnstoredKey() {
    Environment env;
    const auto key = env.secrets->browserBridgeKey();
    QVERIFY(isHexKey(key));
    QCOMPARE(env.secrets->browserBridgeKey(), key);
    // Rotation: delete, then ask again.
    QVERIFY(env.secrets->keychainWriteDelete(QString(), kBridge));
    const auto rotated = env.secrets->browserBridgeKey();
    QVERIFY(isHexKey(rotated));
    // The replacement is freshly generated and not derived from anything that survived the delete.
    QVERIFY(rotated != key);
    QVERIFY(env.secrets->keychainWriteDelete(QString(), kBridge));
    env.keychain.failAdds(kBridge, true);
    QCOMPARE(env.secrets->browserBridgeKey(), std::nullopt);
    env.keychain.failAdds(kBridge, false);
    // Puts an item in place and then makes it unreadable. The result must be no key, not a newly
    // generated one.
    env.keychain.put(kService, kBridge, "existing-key", KeychainKind::dataProtection);
    env.keychain.failReads(kBridge, true);
    QCOMPARE(env.secrets->browserBridgeKey(), std::nullopt);
  }

  // Quitting waits a bounded time for a read that is never answered, and says so; once the read
  // ends, the wait succeeds.
  void quitWaitsABoundedTimeForAStalledRead() {
    QTemporaryDir dir;
    auto keychain = std::make_unique<StalledKeychain>();
    // Ownership moves into the composition below, so this raw pointer is the test's only handle on
    // the keychain. It may be used only while data is alive.
    StalledKeychain* stalled = keychain.get();
    auto defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
    DataComposition data({std::move(keychain), std::move(defaults), dir.path()});
    data.pool().start([stalled] { stalled->read(kService, kToken, KeychainKind::dataProtection); });
    // Waits until the read has really begun. Without this, the bounded wait below could find the
    // pool idle and succeed at once.
    QVERIFY(stalled->entered.tryAcquire(1, 5000));
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!data.finishOutstandingWork(200));
    // The limit asked for is 200 ms; 2000 ms leaves room for a slow machine while still catching a
    // wait without a bound.
    QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
    // Must happen before data goes out of scope, because the pool thread stays inside the read
    // until then.
    stalled->release();
    QVERIFY(data.finishOutstandingWork(5000));
  }

  void secretsNeverReachTheSettingsFile() {
    Environment env;
    // Starts with a secret that does sit in the defaults, so the check covers removal after the
    // move as well as keys that should never be written there.
    env.defaults->setString(kLegacyA, QStringLiteral("legacy-token-value"));
    QVERIFY(env.secrets->pairingToken());
    const auto dbKey = env.secrets->libraryEncryptionKey();
    const auto bridge = env.secrets->browserBridgeKey();
    QFile file(env.dir.filePath(QStringLiteral("defaults.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file, so a secret would be found under whatever key it was
    // saved.
    const QByteArray text = file.readAll();
    QVERIFY(!text.contains("legacy-token-value"));
    QVERIFY(!text.contains(dbKey->toUtf8()));
    QVERIFY(!text.contains(bridge->toUtf8()));
  }
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "SecretStoreTest.moc"
#include "mivo_base/mutex.hpp"
