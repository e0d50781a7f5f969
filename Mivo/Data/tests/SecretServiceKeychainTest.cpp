// QtKeychain against a real Secret Service (started by with_secret_service.sh): items are
// written, read back, told missing, and deleted; many threads at once share the store's one
// keychain thread; a closed store fails its calls at once.
#include <QTest>
#include <QThreadPool>
#include <atomic>

#include "Data/SelfHostSecretStore.hpp"
#include "Platform/QtKeychainStore.hpp"
#include "Platform/UserDefaults.hpp"

using namespace mivo;

// Exercises add, read, remove and close of a keychain store against a live service, then the key
// logic built on top of it. Stored items belong to the service and not to a QtKeychainStore
// object, so they outlast each store and each case. For that reason the cases that write use fixed
// account names, remove the item before they start and remove it again at the end. The setup step
// decides whether the other cases run at all.
class SecretServiceKeychainTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    // An unset and an empty variable both give an empty array, so only a non-empty reason skips.
    // QSKIP in initTestCase skips the whole class, not just this step.
    const QByteArray reason = qgetenv("MIVO_SECRET_SERVICE_UNAVAILABLE");
    if (!reason.isEmpty())
      QSKIP(qPrintable(QStringLiteral("no Secret Service: ") + QString::fromUtf8(reason)));
  }

  void itemsRoundTripThroughTheSecretService() {
    QtKeychainStore keychain;
    const QString service = QStringLiteral("com.ondrel.MivoMac.selfhost.test");
    const QString account = QStringLiteral("pairing-token");
    int code = 0;
    // Clears an item that an aborted earlier run may have left. The result is not checked, because
    // the item is normally absent here.
    keychain.remove(service, account, KeychainKind::dataProtection, &code);
    QCOMPARE(keychain.read(service, account, KeychainKind::dataProtection).status,
             KeychainStatus::itemNotFound);
    QCOMPARE(keychain.add(service, account, "0123abcd", KeychainAccessibility::afterFirstUnlockThisDeviceOnly,
                          &code),
             KeychainStatus::success);
    const KeychainRead read = keychain.read(service, account, KeychainKind::dataProtection);
    QCOMPARE(read.status, KeychainStatus::success);
    QCOMPARE(read.data, QByteArray("0123abcd"));
    QCOMPARE(keychain.remove(service, account, KeychainKind::dataProtection, &code), KeychainStatus::success);
    QCOMPARE(keychain.read(service, account, KeychainKind::dataProtection).status,
             KeychainStatus::itemNotFound);
    QCOMPARE(keychain.read(service, account, KeychainKind::legacy).status, KeychainStatus::itemNotFound);
  }

  // Calls from pool threads and the main thread at once, over several stores made and dropped in
  // turn (as starts and quits in a loop do).
  void manyThreadsAtOnce() {
    const QString service = QStringLiteral("com.ondrel.MivoMac.selfhost.test");
    for (int round = 0; round < 3; ++round) {
      QtKeychainStore keychain;
      int code = 0;
      keychain.remove(service, QStringLiteral("shared"), KeychainKind::dataProtection, &code);
      QCOMPARE(keychain.add(service, QStringLiteral("shared"), "value",
                            KeychainAccessibility::afterFirstUnlockThisDeviceOnly, &code),
               KeychainStatus::success);
      QThreadPool pool;
      pool.setMaxThreadCount(6);
      // Up to six pool threads increment this at once, so a plain int would lose counts.
      std::atomic<int> good{0};
      for (int task = 0; task < 24; ++task) {
        pool.start([&] {
          const KeychainRead read =
              keychain.read(service, QStringLiteral("shared"), KeychainKind::dataProtection);
          // Workers count matches instead of using QCOMPARE, which on failure would only return
          // from the lambda and not from the test.
          if (read.status == KeychainStatus::success && read.data == "value") ++good;
        });
      }
      // These reads compete with pool tasks that may still be running or queued. They are not part
      // of the count of 24.
      for (int i = 0; i < 4; ++i)
        QCOMPARE(keychain.read(service, QStringLiteral("shared"), KeychainKind::dataProtection).data,
                 QByteArray("value"));
      // Must come before the count is read and the item removed; otherwise unfinished tasks would
      // leave good below 24 or find no item.
      pool.waitForDone();
      QCOMPARE(good.load(), 24);
      QCOMPARE(keychain.remove(service, QStringLiteral("shared"), KeychainKind::dataProtection, &code),
               KeychainStatus::success);
    }
  }

  void closedStoreFailsAtOnce() {
    QtKeychainStore keychain;
    keychain.close();
    QCOMPARE(keychain
                 .read(QStringLiteral("com.ondrel.MivoMac.selfhost.test"), QStringLiteral("any"),
                       KeychainKind::dataProtection)
                 .status,
             KeychainStatus::failure);
  }

  void libraryKeySurvivesAFreshStore() {
    QTemporaryDir dir;
    QtKeychainStore keychain;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    SelfHostSecretStore first(keychain, defaults);
    // Removes any stored key, so that the first store has to create one.
    first.keychainWriteDelete(std::nullopt, QString::fromLatin1(kDatabaseKeyAccount));
    const auto key = first.libraryEncryptionKey();
    QVERIFY(key && key->size() == 64);
    SelfHostSecretStore second(keychain, defaults);
    // The second store shares only the keychain and the defaults with the first, so an equal key
    // must have been persisted and not merely remembered by the first object.
    QCOMPARE(second.libraryEncryptionKey(), key);
    QVERIFY(second.keychainWriteDelete(std::nullopt, QString::fromLatin1(kDatabaseKeyAccount)));
  }
};

QTEST_GUILESS_MAIN(SecretServiceKeychainTest)
#include "SecretServiceKeychainTest.moc"
