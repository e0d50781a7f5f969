// The settings file: what is stored reads back in a new reader, and a value the file already holds
// is not written again (a write replaces the file and syncs it to disk on the caller's thread).
#include <sys/stat.h>

#include <QTemporaryDir>
#include <QTest>

#include "Platform/UserDefaults.hpp"

using namespace mivo;

namespace {

// The file's identity: a write replaces the file by a new one.
ino_t fileIdentity(const QString& path) {
  struct stat info{};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

class UserDefaultsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void onlyAChangedValueIsWritten() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    UserDefaults defaults(path);
    defaults.setString(QStringLiteral("sync.cursor"), QStringLiteral("41"));
    defaults.setString(QStringLiteral("other"), QStringLiteral("kept"));
    const ino_t written = fileIdentity(path);
    QVERIFY(written != 0);

    defaults.setString(QStringLiteral("sync.cursor"), QStringLiteral("41"));
    QCOMPARE(fileIdentity(path), written);

    defaults.setString(QStringLiteral("sync.cursor"), QStringLiteral("42"));
    QVERIFY(fileIdentity(path) != written);
    // An empty text is a value of its own, not the absence of one.
    defaults.setString(QStringLiteral("empty"), QString());
    const UserDefaults reread(path);
    QCOMPARE(reread.string(QStringLiteral("sync.cursor")), std::optional<QString>(QStringLiteral("42")));
    QCOMPARE(reread.string(QStringLiteral("other")), std::optional<QString>(QStringLiteral("kept")));
    QCOMPARE(reread.string(QStringLiteral("empty")), std::optional<QString>(QString()));
  }
};

QTEST_MAIN(UserDefaultsTest)
#include "UserDefaultsTest.moc"
