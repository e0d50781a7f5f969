// Temporary folders that tell whether their maker runs: a start removes the folders left by runs
// that ended (killed with their lock, or never locked), and never one whose lock a running
// process holds (this one's, another program's), one of another name, or anything not a folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "Platform/OwnedTemporaryFolders.hpp"
#include "Platform/PrivateTemporaryFolder.hpp"

using namespace mivo;

class OwnedTemporaryFoldersTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void onlyFoldersNoRunHoldsGo() {
    QTemporaryDir parent;
    const QString prefix = QStringLiteral("mivo-ingest-");
    OwnedFolders folders;
    const QString mine = folders.make(parent.path(), prefix);
    QVERIFY(QFileInfo(mine).isDir());
    QCOMPARE(QFileInfo(mine).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFileDevice::Permissions());
    QVERIFY(!QFileInfo::exists(QDir(parent.path()).filePath(QLatin1Char('.') + QFileInfo(mine).fileName())));

    // An older run's folder, never locked, and one of a run that was killed while holding it.
    const QString unlocked = QDir(parent.path()).filePath(prefix + QStringLiteral("OLD"));
    QVERIFY(QDir().mkpath(unlocked + QStringLiteral("/nested")));
    QFile video(unlocked + QStringLiteral("/nested/video.mp4"));
    QVERIFY(video.open(QIODevice::WriteOnly) && video.write("frames") == 6);
    video.close();
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty()) QSKIP("no flock program to hold a lock from another process");
    const QString killed = QDir(parent.path()).filePath(prefix + QStringLiteral("KILLED"));
    const QString running = QDir(parent.path()).filePath(prefix + QStringLiteral("RUNNING"));
    QVERIFY(QDir().mkpath(killed) && QDir().mkpath(running));
    QProcess killedHolder;
    QProcess runningHolder;
    // One process holds each lock: the shell takes it on a descriptor, says so and becomes the sleep.
    for (auto [holder, folder] : {std::pair{&killedHolder, killed}, std::pair{&runningHolder, running}}) {
      holder->start(
          QStringLiteral("/bin/sh"),
          {QStringLiteral("-c"), QStringLiteral("exec 9<\"$1\" && flock 9 && echo held && exec sleep 600"),
           QStringLiteral("sh"), folder});
      QVERIFY(holder->waitForStarted());
    }
    for (QProcess* holder : {&killedHolder, &runningHolder})
      QTRY_VERIFY_WITH_TIMEOUT(
          holder->canReadLine() || (holder->waitForReadyRead(100) && holder->canReadLine()), 30000);
    // Held: `flock -n` on the folder fails from here.
    const auto held = [&flock](const QString& folder) {
      return QProcess::execute(flock, {QStringLiteral("-n"), folder, QStringLiteral("true")}) != 0;
    };
    QVERIFY(held(killed) && held(running));
    killedHolder.kill();
    QVERIFY(killedHolder.waitForFinished());

    // Not ours to remove: another name, a plain file, a link to a folder.
    const QString other = QDir(parent.path()).filePath(QStringLiteral("other-OLD"));
    QVERIFY(QDir().mkpath(other));
    QFile file(QDir(parent.path()).filePath(prefix + QStringLiteral("FILE")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString target = QDir(parent.path()).filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QFile::link(target, QDir(parent.path()).filePath(prefix + QStringLiteral("LINK"))));

    QCOMPARE(removeLeftOverFolders(parent.path(), {prefix}), 2);
    QVERIFY(!QFileInfo::exists(unlocked));
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY2(QFileInfo(mine).isDir(), "this run holds it");
    QVERIFY2(QFileInfo(running).isDir(), "a running process holds it");
    QVERIFY(QFileInfo(other).isDir() && QFileInfo(file.fileName()).isFile() && QFileInfo(target).isDir());
    runningHolder.kill();
    QVERIFY(runningHolder.waitForFinished());
    QCOMPARE(removeLeftOverFolders(parent.path(), {prefix}), 1);
    QVERIFY(!QFileInfo::exists(running));

    // A folder removed by its owner lets its lock go with the next one made.
    QVERIFY(QDir(mine).removeRecursively());
    const QString next = folders.make(parent.path(), prefix);
    QVERIFY(QFileInfo(next).isDir() && next != mine);
    QCOMPARE(removeLeftOverFolders(parent.path(), {prefix}), 0);
  }

  void aPrivateFolderIsHeldWhileItLives() {
    QTemporaryDir parent;
    QString path;
    {
      const PrivateTemporaryFolder folder(QStringLiteral("mivo-speech"), parent.path());
      path = folder.path();
      QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("mivo-speech-")));
      QCOMPARE(removeLeftOverFolders(parent.path(), {QStringLiteral("mivo-speech-")}), 0);
      QVERIFY(QFileInfo(path).isDir());
    }
    QVERIFY(!QFileInfo::exists(path));
    // Released, it is the caller's and no longer held.
    PrivateTemporaryFolder released(QStringLiteral("mivo-speech"), parent.path());
    path = released.release();
    QCOMPARE(removeLeftOverFolders(parent.path(), {QStringLiteral("mivo-speech-")}), 1);
    QVERIFY(!QFileInfo::exists(path));
  }
};

QTEST_GUILESS_MAIN(OwnedTemporaryFoldersTest)
#include "OwnedTemporaryFoldersTest.moc"
