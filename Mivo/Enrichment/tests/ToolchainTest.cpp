// The tools' status lines and versions, the cookie browser choice, and the yt-dlp update
// against a local release server: a release signed by the test key is installed atomically with
// mode 0755, a bad signature or a wrong checksum installs nothing, and a packaged yt-dlp is left
// to the package manager; what the settings say of a custom path that does not work.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Enrichment/OpenPgpArmor.hpp"
#include "Enrichment/SelfHostToolchain.hpp"
#include "EnrichmentFakes.hpp"
#include "Platform/ToolProcessRunner.hpp"
#include "Platform/UserDefaults.hpp"
#include "PoolWorkEnd.hpp"
#include "SelfHost/CookieBrowsers.hpp"
#include "SharedMetaTypes.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

// Checks pure text functions through data tables and drives a real SelfHostToolchain through its
// slots, comparing the messages it shows. The signer and the profile maker create real keys and
// files in temporary folders, so the code under test reads a disk and runs gpg as it would in use.
// Where a toolchain is built, it gets temporary settings, its own thread pool and a tool check
// that says yes to everything; a guard declared last goes out of scope first. The update test is a
// sequence: later steps rely on the files, the served release and the key left by earlier ones.
Q_DECLARE_METATYPE(SelfHostToolChoice)

namespace {

// Runs gpg in a private home; the keys it makes exist only for this test.
struct TestSigner {
  // Removed with everything in it when the signer goes, so the paths in keyring and armoredKey are
  // valid only as long as the signer lives.
  QTemporaryDir home;
  // The public key in binary form; armoredKey holds the path of the same key as ASCII text.
  QString keyring;
  // Batch mode with loopback pinentry takes the passphrase from the command line, so gpg never
  // stops to ask for one. The caller's arguments come last because the options must stand before
  // the command and its operands.
  bool run(const QStringList& arguments, const QByteArray& = {}) {
    const ToolRunResult result =
        runTool({QStringLiteral("/usr/bin/gpg"),
                 QStringList{QStringLiteral("--homedir"), home.path(), QStringLiteral("--batch"),
                             QStringLiteral("--pinentry-mode"), QStringLiteral("loopback"),
                             QStringLiteral("--passphrase"), QString()} +
                     arguments,
                 std::nullopt, QString(), std::chrono::seconds(60), 1 << 20});
    // Only the exit code is told; a caller that needs the outcome of a signature or an export
    // looks at the file instead.
    return result.exitCode == 0;
  }
  // The order matters: the home must be private before gpg uses it, and the key must exist before
  // it can be exported. The key is for signing only and does not expire.
  explicit TestSigner(const QString& name) {
    ::chmod(QFile::encodeName(home.path()).constData(), 0700);
    run({QStringLiteral("--quick-gen-key"), name + QStringLiteral(" <release@example.com>"),
         QStringLiteral("ed25519"), QStringLiteral("sign"), QStringLiteral("never")});
    keyring = home.filePath(QStringLiteral("release.gpg"));
    run({QStringLiteral("--output"), keyring, QStringLiteral("--export")});
    armoredKey = home.filePath(QStringLiteral("release.asc"));
    run({QStringLiteral("--output"), armoredKey, QStringLiteral("--armor"), QStringLiteral("--export")});
  }
  QString armoredKey;
  // Signs through files in the home folder and gives the detached signature's bytes, or an empty
  // array when the data cannot be written or no signature file came out. It can be called again on
  // the same signer, as the update test does for its second release.
  QByteArray sign(const QByteArray& data) {
    QFile file(home.filePath(QStringLiteral("data")));
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(data);
    file.close();
    // In batch mode gpg refuses to overwrite an existing output file, so the signature of an
    // earlier call has to go first; otherwise that old signature would be read back for the new
    // data.
    QFile::remove(file.fileName() + QStringLiteral(".sig"));
    run({QStringLiteral("--output"), file.fileName() + QStringLiteral(".sig"),
         QStringLiteral("--detach-sign"), file.fileName()});
    QFile sig(file.fileName() + QStringLiteral(".sig"));
    return sig.open(QIODevice::ReadOnly) ? sig.readAll() : QByteArray();
  }
};

// What the local server hands out at the moment. The three parts are set separately so that a test
// can let one disagree with the others; the default program is also the value a test goes back to
// after changing it.
struct Release {
  QByteArray program = "#!/bin/sh\necho 2026.12.01\n";
  QByteArray sums;
  QByteArray signature;
};

}  // namespace

namespace {

// A profile's file (or, for a path ending in "/", only its folder) under the home folder.
bool makeProfile(const QString& home, const QString& path) {
  const QString full = QDir(home).filePath(path);
  // Stops before any file is made, which gives the case of a browser folder that exists but has no
  // profile.
  if (path.endsWith(u'/')) return QDir().mkpath(full);
  QFile file(full);
  // The parent folders come first because opening a file does not create them. Opening for writing
  // is enough to create the file; it stays empty, so only its presence can count.
  return QDir().mkpath(QFileInfo(full).absolutePath()) && file.open(QIODevice::WriteOnly);
}

}  // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once for
// each row.
class ToolchainTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void versions_data() {
    // The tool travels as an int and is cast back in versions().
    QTest::addColumn<int>("tool");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<std::optional<QString>>("version");
    QTest::newRow("ffmpeg") << int(SelfHostTool::ffmpeg)
                            << QByteArray("\n  ffmpeg version 7.1 Copyright (c)\nmore")
                            << std::optional<QString>(QStringLiteral("7.1"));
    // A line that lacks the expected "ffmpeg version" words is not dropped: the line itself stands
    // in for the version.
    QTest::newRow("ffmpeg other shape") << int(SelfHostTool::ffmpeg) << QByteArray("avconv 1.0")
                                        << std::optional<QString>(QStringLiteral("avconv 1.0"));
    // Sixty characters go in and forty come out, so a long banner is cut rather than refused.
    QTest::newRow("long banner") << int(SelfHostTool::whisper) << QByteArray(60, 'w')
                                 << std::optional<QString>(QString(40, QLatin1Char('w')));
    // Output of nothing but white space gives no value at all, which is different from an empty
    // version.
    QTest::newRow("blank") << int(SelfHostTool::ytdlp) << QByteArray(" \t\n\n") << std::optional<QString>();
  }
  void versions() {
    QFETCH(int, tool);
    QFETCH(QByteArray, output);
    QFETCH(std::optional<QString>, version);
    QCOMPARE(parseToolVersion(static_cast<SelfHostTool>(tool), output), version);
  }

  // A custom path that does not work is told with its reason, the copy used instead and where
  // to change it; a working or unset one says nothing.
  void aRefusedCustomPathIsTold_data() {
    QTest::addColumn<SelfHostToolChoice>("choice");
    QTest::addColumn<QString>("notice");
    const QString custom = QStringLiteral("/opt/mine/yt-dlp");
    const auto at = [](const QString& path, SelfHostToolSource source) {
      return std::optional<SelfHostToolLocation>(SelfHostToolLocation{SelfHostTool::ytdlp, path, source});
    };
    const auto refused = [&custom](SelfHostOverrideProblem problem) {
      return std::optional<SelfHostOverrideRefusal>(SelfHostOverrideRefusal{custom, problem});
    };
    // The common ending of the notices. The file named here must match the settings path passed to
    // overrideNotice below.
    const QString change =
        QStringLiteral(" To change it, correct or remove selfHost.ytdlpPath in /cfg/Mivo.conf.");
    // No refusal means no notice, even though the location comes from the override; the next row
    // shows the same for a tool found on the search path.
    QTest::newRow("used") << SelfHostToolChoice{at(custom, SelfHostToolSource::override), std::nullopt}
                          << QString();
    QTest::newRow("none set") << SelfHostToolChoice{at(QStringLiteral("/usr/bin/yt-dlp"),
                                                       SelfHostToolSource::path),
                                                    std::nullopt}
                              << QString();
    QTest::newRow("missing, installed copy")
        << SelfHostToolChoice{at(QStringLiteral("/usr/bin/yt-dlp"), SelfHostToolSource::path),
                              refused(SelfHostOverrideProblem::missing)}
        << QStringLiteral(
               "The yt-dlp path set in the settings, /opt/mine/yt-dlp, does not exist, so the copy "
               "installed on this computer is used instead (/usr/bin/yt-dlp).") +
               change;
    QTest::newRow("not executable, updated copy")
        << SelfHostToolChoice{at(QStringLiteral("/data/tools/yt-dlp"), SelfHostToolSource::updated),
                              refused(SelfHostOverrideProblem::notExecutable)}
        << QStringLiteral(
               "The yt-dlp path set in the settings, /opt/mine/yt-dlp, is not an executable file, so "
               "the updated copy is used instead (/data/tools/yt-dlp).") +
               change;
    QTest::newRow("probe fails, bundled copy")
        << SelfHostToolChoice{at(QStringLiteral("/app/libexec/mivo/yt-dlp"), SelfHostToolSource::bundled),
                              refused(SelfHostOverrideProblem::cannotRun)}
        << QStringLiteral(
               "The yt-dlp path set in the settings, /opt/mine/yt-dlp, does not run, so the copy "
               "bundled with Mivo is used instead (/app/libexec/mivo/yt-dlp).") +
               change;
    // The location can still be the refused path itself. The source is then the override, so the
    // notice must not claim that another copy is used.
    QTest::newRow("probe fails, nothing else")
        << SelfHostToolChoice{at(custom, SelfHostToolSource::override),
                              refused(SelfHostOverrideProblem::cannotRun)}
        << QStringLiteral(
               "The yt-dlp path set in the settings, /opt/mine/yt-dlp, does not run, and no other "
               "yt-dlp was found.") +
               change;
    // With no location at all the ending is the same as for a refused path that is the only one.
    // The path is quoted as it was entered, not made absolute.
    QTest::newRow("relative, nothing found")
        << SelfHostToolChoice{std::nullopt, SelfHostOverrideRefusal{QStringLiteral("bin/yt-dlp"),
                                                                    SelfHostOverrideProblem::notAbsolute}}
        << QStringLiteral(
               "The yt-dlp path set in the settings, bin/yt-dlp, is not a full path, and no other "
               "yt-dlp was found.") +
               change;
  }
  void aRefusedCustomPathIsTold() {
    QFETCH(SelfHostToolChoice, choice);
    QFETCH(QString, notice);
    QCOMPARE(overrideNotice(SelfHostTool::ytdlp, choice, QStringLiteral("/cfg/Mivo.conf")), notice);
  }

  void checksums() {
    // The .exe line comes first on purpose: a search that matched only the start of the name would
    // return the A's for "yt-dlp".
    const QByteArray sums = QByteArray(64, 'A') + "  yt-dlp.exe\n" + QByteArray(64, 'b') + "  yt-dlp\n";
    QCOMPARE(checksumFor(sums, QStringLiteral("yt-dlp")), QByteArray(64, 'b'));
    // The other direction: a listed name that is merely the beginning of the wanted one is no
    // match, so there is no checksum.
    QVERIFY(!checksumFor(sums, QStringLiteral("yt-dlp_linux")));
  }

  // The profiles and the stored value build up step by step, so each check depends on the ones
  // above it. The rule they trace is that a known stored choice wins, and without one the browsers
  // found in the home folder decide.
  void cookieBrowsers() {
    QTemporaryDir home;
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    QCOMPARE(selectedCookieBrowser(defaults, home.path()), SelfHostCookieBrowser::none);
    // A browser's folder without a profile in it is no browser to borrow cookies from.
    QDir(home.path()).mkpath(QStringLiteral(".config/google-chrome"));
    QCOMPARE(selectedCookieBrowser(defaults, home.path()), SelfHostCookieBrowser::none);
    QVERIFY(makeProfile(home.path(), QStringLiteral(".mozilla/firefox/profiles.ini")));
    QCOMPARE(selectedCookieBrowser(defaults, home.path()), SelfHostCookieBrowser::firefox);
    QVERIFY(makeProfile(home.path(), QStringLiteral(".config/google-chrome/Local State")));
    // Both browsers now have a profile, and Chrome goes before Firefox.
    QCOMPARE(selectedCookieBrowser(defaults, home.path()), SelfHostCookieBrowser::chrome);
    // A stored "none" is a real choice: it holds although two browsers are there to be found.
    defaults.setString(QString::fromLatin1(kCookieBrowserKey), QStringLiteral("none"));
    QCOMPARE(selectedCookieBrowser(defaults, home.path()), SelfHostCookieBrowser::none);
    QVERIFY(!ytdlpBrowserArgument(SelfHostCookieBrowser::none));
    defaults.setString(QString::fromLatin1(kCookieBrowserKey), QStringLiteral("netscape"));
    // An unknown stored value counts as nothing stored, so detection decides again and gives
    // Chrome.
    QCOMPARE(selectedCookieBrowser(defaults, home.path()), SelfHostCookieBrowser::chrome);
    defaults.setString(QString::fromLatin1(kCookieBrowserKey), QStringLiteral("brave"));
    // A known browser stays selected even when it has no profile here; the user gets the notice
    // below instead of a silent switch to another browser.
    QCOMPARE(selectedCookieBrowser(defaults, home.path()), SelfHostCookieBrowser::brave);
    QVERIFY(cookieBrowserNotice(SelfHostCookieBrowser::brave, home.path())
                ->startsWith(QStringLiteral("Brave Browser isn't installed")));
    QCOMPARE(ytdlpBrowserArgument(SelfHostCookieBrowser::firefox), QStringLiteral("firefox"));
    QVERIFY(!cookieBrowserNotice(SelfHostCookieBrowser::firefox, home.path()));
  }

  // What the Ingestion tab's picker shows: the stored choice, else the browser found first; an
  // unknown or unoffered value selects nothing. The note follows the same browser.
  void cookiePicker_data() {
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("shown");  // the shown option's raw value, empty for none
    QTest::addColumn<QString>("note");   // the note's beginning, empty for no note
    const QStringList chromeAndFirefox{QStringLiteral(".config/google-chrome/Local State"),
                                       QStringLiteral(".mozilla/firefox/profiles.ini")};
    // The beginning of the note expected for Chrome; the Firefox row expects no note.
    const QString keyring = QStringLiteral("Your desktop may ask once");
    QTest::newRow("nothing stored, browsers found")
        << chromeAndFirefox << std::optional<QString>() << QStringLiteral("chrome") << keyring;
    QTest::newRow("nothing stored, nothing found")
        << QStringList() << std::optional<QString>() << QStringLiteral("none") << QString();
    QTest::newRow("nothing stored, an empty chrome folder")
        << QStringList{QStringLiteral(".config/google-chrome/")} << std::optional<QString>()
        << QStringLiteral("none") << QString();
    QTest::newRow("none chosen") << chromeAndFirefox << std::optional<QString>(QStringLiteral("none"))
                                 << QStringLiteral("none") << QString();
    QTest::newRow("firefox chosen") << chromeAndFirefox << std::optional<QString>(QStringLiteral("firefox"))
                                    << QStringLiteral("firefox") << QString();
    QTest::newRow("missing brave") << chromeAndFirefox << std::optional<QString>(QStringLiteral("brave"))
                                   << QStringLiteral("brave")
                                   << QStringLiteral("Brave Browser isn't installed");
    // Here the picker selects nothing, while selectedCookieBrowser falls back to detection for the
    // same value.
    QTest::newRow("unknown value") << chromeAndFirefox << std::optional<QString>(QStringLiteral("netscape"))
                                   << QString() << QString();
    // Unlike "netscape", "safari" is a name the code knows. It is not among the options, so no row
    // is selected, yet the note still speaks of it.
    QTest::newRow("browser without a build here")
        << chromeAndFirefox << std::optional<QString>(QStringLiteral("safari")) << QString()
        << QStringLiteral("Safari isn't installed");
  }
  void cookiePicker() {
    QFETCH(QStringList, profiles);
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, shown);
    QFETCH(QString, note);
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    // The profiles and the stored value must be in place before the toolchain is built, so that it
    // starts from the state the row describes.
    for (const QString& profile : profiles) QVERIFY(makeProfile(home, profile));
    UserDefaults defaults(root.filePath(QStringLiteral("settings.ini")));
    if (stored) defaults.setString(QString::fromLatin1(kCookieBrowserKey), *stored);
    // The callback accepts whatever path and arguments it is given, so the test does not depend on
    // any tool really running.
    SelfHostToolSearch tools(defaults, SelfHostToolFolders{},
                             [](const QString&, const QStringList&) { return true; });
    QThreadPool pool;
    SelfHostToolchain toolchain({tools, defaults, pool, {}, {}, home, {}});
    // Locals are destroyed in reverse order, so this guard ends while the toolchain and the pool
    // still exist. Keep it below both.
    mivo::testing::PoolWorkEnd ends{pool};
    QAbstractItemModel& options = *toolchain.cookieBrowsers();
    const auto valueAt = [&options](int row) {
      return options.data(options.index(row, 0), CookieBrowserOptions::valueRole).toString();
    };
    const int row = toolchain.cookieBrowserIndex();
    // A negative index means that no option is selected, and it must not be used to read the
    // model.
    QCOMPARE(row < 0 ? QString() : valueAt(row), shown);
    QVERIFY2(note.isEmpty() ? toolchain.cookieNote().isEmpty() : toolchain.cookieNote().startsWith(note),
             qPrintable(toolchain.cookieNote()));
    // The options are the ones yt-dlp reads here, in case order, and a choice is stored at once.
    QStringList offered;
    for (int i = 0; i < options.rowCount(); ++i) offered << valueAt(i);
    QCOMPARE(offered,
             (QStringList{QStringLiteral("none"), QStringLiteral("chrome"), QStringLiteral("brave"),
                          QStringLiteral("edge"), QStringLiteral("firefox"), QStringLiteral("vivaldi")}));
    // Created after the toolchain and just before the choice, so that it counts only the signal of
    // that choice.
    QSignalSpy changed(&toolchain, &SelfHostToolchainPort::cookieBrowserChanged);
    // Row 4 is firefox in the list above: none 0, chrome 1, brave 2, edge 3, firefox 4, vivaldi 5.
    // In the row where firefox is already stored this chooses the same value again, and one signal
    // is still expected.
    toolchain.chooseCookieBrowser(4);
    QCOMPARE(defaults.string(QString::fromLatin1(kCookieBrowserKey)), QStringLiteral("firefox"));
    QCOMPARE(toolchain.cookieBrowserIndex(), 4);
    QCOMPARE(changed.count(), 1);
    // The row count is one past the last valid row, here 6.
    toolchain.chooseCookieBrowser(options.rowCount());  // no such row: nothing changes
    QCOMPARE(defaults.string(QString::fromLatin1(kCookieBrowserKey)), QStringLiteral("firefox"));
  }

  // One toolchain goes through five updates. Each step changes only the served parts or the key it
  // is about, so the message can be traced to that one difference.
  void theUpdateInstallsOnlyAVerifiedRelease() {
    TestSigner release(QStringLiteral("Release"));
    TestSigner stranger(QStringLiteral("Stranger"));
    // The signer's constructor reports nothing, so a keyring with content is the sign that gpg
    // made and exported the key. Without this check a broken gpg would show up later as a puzzling
    // signature message.
    QVERIFY(QFileInfo(release.keyring).size() > 0);
    Release served;
    // One line of a checksum list: 64 hex digits, two spaces and the file name, the form that
    // checksumFor reads.
    const auto sumsOf = [](const QByteArray& program) {
      return QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex() + "  yt-dlp\n";
    };
    // The release is captured by reference, so a request gets what is set at that moment. Change
    // it only between updates, never while one runs.
    FakeHttpServer server([&served](const RecordedRequest& request) {
      if (request.target == "/release/yt-dlp")
        return ScriptedAnswer(200, served.program, "application/octet-stream");
      if (request.target == "/release/SHA2-256SUMS") return ScriptedAnswer(200, served.sums, "text/plain");
      if (request.target == "/release/SHA2-256SUMS.sig")
        return ScriptedAnswer(200, served.signature, "application/octet-stream");
      return ScriptedAnswer(404, "", "text/plain");
    });
    QTemporaryDir root;
    UserDefaults defaults(root.filePath(QStringLiteral("settings.ini")));
    SelfHostToolFolders folders{
        root.filePath(QStringLiteral("home")), QString(), root.filePath(QStringLiteral("tools")), {}};
    SelfHostToolSearch tools(defaults, folders, [](const QString&, const QStringList&) { return true; });
    QThreadPool pool;
    // The last two characters of the base URL are cut off so that "release/" takes their place and
    // the requests reach the /release/ paths handled above.
    YtdlpReleaseSource source{QUrl(server.baseURL().chopped(2) + QStringLiteral("release/")),
                              release.keyring};
    // The source is read anew whenever the toolchain calls this, which lets the test switch the
    // key file later without building a second toolchain.
    SelfHostToolchain toolchain({tools, defaults, pool, {}, [&source] { return source; }, {}, {}});
    mivo::testing::PoolWorkEnd ends{pool};
    const QString target = tools.updatedToolPath(SelfHostTool::ytdlp);
    // Without an updated copy the packaged /usr/bin/yt-dlp (when there is one) is the package manager's.
    const auto update = [&toolchain] {
      toolchain.updateYtdlp();
      QCOMPARE(toolchain.updateMessage(), QStringLiteral("Updating\u2026"));
      toolchain.updateYtdlp();  // ignored while one runs
      // Waiting this way keeps the event loop running, so a result delivered as an event can
      // arrive.
      QTRY_VERIFY_WITH_TIMEOUT(!toolchain.isUpdating(), 60000);
    };
    // An updated copy has to exist beforehand, or the update could be left to the package manager.
    // Its old version number later shows whether the file was replaced.
    QDir().mkpath(QFileInfo(target).path());
    QFile placeholder(target);
    QVERIFY(placeholder.open(QIODevice::WriteOnly));
    placeholder.write("#!/bin/sh\necho 2020.01.01\n");
    placeholder.close();
    placeholder.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The checksum is right and the signature is well formed; only the signing key is wrong, so
    // the refusal can come from nothing else.
    served.sums = sumsOf(served.program);
    served.signature = stranger.sign(served.sums);
    update();
    QCOMPARE(toolchain.updateMessage(),
             QStringLiteral("The release's signature did not check out; nothing was installed."));

    // Signed while the sums still describe the untouched program. The program changes afterwards,
    // so the signature holds and only the checksum fails.
    served.signature = release.sign(served.sums);
    served.program = "#!/bin/sh\necho tampered\n";
    update();
    QCOMPARE(toolchain.updateMessage(),
             QStringLiteral("The download did not match its checksum; nothing was installed."));
    // After two refused updates the old copy must still be there with its content.
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll().contains("2020.01.01"));
    kept.close();

    // Back to the program that the sums already describe; the sums and their signature are still
    // the good ones from the step before.
    served.program = Release{}.program;
    update();
    QCOMPARE(toolchain.updateMessage(), QStringLiteral("Updated to 2026.12.01."));
    struct stat info{};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    // The mask drops the file type bits. The old copy was open to its owner only, so 0755 must
    // come from the installation and not from the replaced file.
    QCOMPARE(info.st_mode & 0777, 0755u);
    // The installed program is the only file listed in the folder, so no partial download remains
    // beside it.
    QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files), QStringList{QStringLiteral("yt-dlp")});
    // Retried because the description may follow the end of the update with a delay.
    QTRY_VERIFY(toolchain.ytdlpDescription().startsWith(QStringLiteral("2026.12.01 (updated copy)")));

    // The key as it is published (armored) serves as well; a damaged one installs nothing.
    source.keyringPath = release.armoredKey;
    // The new program needs new sums, and the new sums a new signature, in that order, since the
    // signature covers the sums and not the program.
    served.program = "#!/bin/sh\necho 2026.12.02\n";
    served.sums = sumsOf(served.program);
    served.signature = release.sign(served.sums);
    update();
    QCOMPARE(toolchain.updateMessage(), QStringLiteral("Updated to 2026.12.02."));
    QFile armored(release.armoredKey);
    QVERIFY(armored.open(QIODevice::ReadWrite));
    QByteArray text = armored.readAll();
    // The blank line separates the armor's header from its body. The index points at the first of
    // the two newlines, so adding 2 gives the start of the body and adding 10 the ninth character
    // in it.
    const qsizetype middle = text.indexOf("\n\n") + 10;
    // Swaps the character for another valid one, whichever it was, so the text is sure to change
    // while its length stays the same.
    text[middle] = text[middle] == 'A' ? 'B' : 'A';
    // Reading left the position at the end. Writing from the start replaces the whole text, as the
    // length has not changed.
    armored.seek(0);
    armored.write(text);
    armored.close();
    // The served release is still the valid one, so the damaged key alone decides. The key is read
    // again for this update, not remembered from the last.
    update();
    QCOMPARE(toolchain.updateMessage(), QStringLiteral("yt-dlp's release key at ") + release.armoredKey +
                                            QStringLiteral(" could not be read, so nothing was updated."));
  }

  // The shipped key is the maintainers' published one, read to the same packets as gpg reads it.
  void theShippedReleaseKeyIsTheirs() {
    QTemporaryDir root;
    UserDefaults defaults(root.filePath(QStringLiteral("settings.ini")));
    // The settings are empty here, so this is the source used when nothing is configured.
    const YtdlpReleaseSource source = YtdlpReleaseSource::defaults(defaults);
    QCOMPARE(source.keyringPath, QString::fromLatin1(kShippedYtdlpReleaseKey));
    QFile shipped(source.keyringPath);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray armoredText = shipped.readAll();
    const std::optional<QByteArray> packets = dearmoredOpenPgp(armoredText);
    QVERIFY(packets);
    QFile copy(root.filePath(QStringLiteral("key.asc")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(armoredText);
    copy.close();
    // gpg's own decoding is the reference for dearmoredOpenPgp. It runs in a temporary home, so
    // the user's keyring is neither read nor changed.
    const ToolRunResult gpg = runTool(
        {QStringLiteral("/usr/bin/gpg"),
         {QStringLiteral("--homedir"), root.path(), QStringLiteral("--batch"), QStringLiteral("--dearmor"),
          QStringLiteral("--output"), QStringLiteral("-"), copy.fileName()},
         std::nullopt,
         QString(),
         std::chrono::seconds(30),
         1 << 20});
    QCOMPARE(gpg.exitCode, 0);
    QCOMPARE(*packets, gpg.stdoutBytes);
    const ToolRunResult shown =
        runTool({QStringLiteral("/usr/bin/gpg"),
                 {QStringLiteral("--homedir"), root.path(), QStringLiteral("--batch"),
                  QStringLiteral("--show-keys"), QStringLiteral("--with-colons"), copy.fileName()},
                 QMap<QString, QString>{{QStringLiteral("LC_ALL"), QStringLiteral("C")}},
                 QString(),
                 std::chrono::seconds(30),
                 1 << 20});
    QVERIFY2(shown.stdoutBytes.contains("yt-dlp"), shown.stdoutBytes.constData());
    // Not armored: the bytes as they are; a block cut short: none.
    QCOMPARE(dearmoredOpenPgp(*packets), packets);
    // Half of the text has lost its closing line; it must give no value rather than the packets
    // read so far.
    QVERIFY(!dearmoredOpenPgp(armoredText.left(armoredText.size() / 2)));
  }

  void aPackagedCopyIsToldWhetherItIsTheNewest_data() {
    QTest::addColumn<QByteArray>("policy");
    QTest::addColumn<QString>("advice");
    const QString upgrade = QStringLiteral(
        "This yt-dlp comes from the system's packages; update it with the package manager (for example: sudo "
        "apt install --only-upgrade yt-dlp).");
    // Equal installed and candidate versions are what counts as the newest, and the version is
    // then named in the advice.
    QTest::newRow("newest")
        << QByteArray("yt-dlp:\n  Installed: 2023.03.04-1\n  Candidate: 2023.03.04-1\n")
        << QStringLiteral(
               "This yt-dlp comes from the system's packages and is the newest they offer "
               "(2023.03.04-1).");
    QTest::newRow("older") << QByteArray("yt-dlp:\n  Installed: 2023.03.04-1\n  Candidate: 2024.04.09-1\n")
                           << upgrade;
    // Both values are equal here too, but "(none)" is no version, so this must not pass for the
    // newest.
    QTest::newRow("not installed") << QByteArray("yt-dlp:\n  Installed: (none)\n  Candidate: (none)\n")
                                   << upgrade;
    // When the package system gives no answer, the advice falls back to the general one and does
    // not claim anything about the version.
    QTest::newRow("no answer") << QByteArray() << upgrade;
  }
  void aPackagedCopyIsToldWhetherItIsTheNewest() {
    QFETCH(QByteArray, policy);
    QFETCH(QString, advice);
    QCOMPARE(packagedYtdlpAdvice(policy), advice);
  }

  // Who may update which yt-dlp: the package manager its packaged copy, the update its own copy
  // once the release key is in place.
  void theUpdateSaysWhatItNeeds() {
    QTemporaryDir root;
    UserDefaults defaults(root.filePath(QStringLiteral("settings.ini")));
    // Neither the file nor its folder is created, and the expected message repeats this path.
    const QString missingKey = root.filePath(QStringLiteral("keys/yt-dlp-release.gpg"));
    struct Case {
      QString path;  // the search path
      bool ownCopy;  // an updated copy exists
      QString message;
    };
    const QString packaged = QStringLiteral(
        "This yt-dlp comes from the system's packages; update it with the package manager (for example: sudo "
        "apt install --only-upgrade yt-dlp).");
    const QString keyMissing =
        QStringLiteral("yt-dlp's release key is missing, so nothing was updated. Put the key at ") +
        missingKey + QLatin1Char('.');
    // The cases need a real packaged yt-dlp, so its absence fails the test at once with a clear
    // reason.
    QVERIFY2(QFileInfo(QStringLiteral("/usr/bin/yt-dlp")).isExecutable(), "the system's yt-dlp is missing");
    // The search path is the same in both cases. Only the updated copy makes the difference: when
    // it exists it is the one to update, so the missing key comes up instead of the package
    // manager.
    const std::vector<Case> cases{{QStringLiteral("/usr/bin"), false, packaged},
                                  {QStringLiteral("/usr/bin"), true, keyMissing}};
    for (const Case& c : cases) {
      // A new folder for each case, so that a copy made for one cannot be found in another.
      QTemporaryDir tree;
      SelfHostToolFolders folders{
          tree.filePath(QStringLiteral("home")), c.path, tree.filePath(QStringLiteral("tools")), {}};
      SelfHostToolSearch tools(defaults, folders, [](const QString&, const QStringList&) { return true; });
      if (c.ownCopy) {
        const QString target = tools.updatedToolPath(SelfHostTool::ytdlp);
        // Copying does not create folders, so the target's folder has to be made first.
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/yt-dlp"), target));
      }
      QThreadPool pool;
      // Neither expected message is about a download, so no server is started for this address.
      YtdlpReleaseSource source{QUrl(QStringLiteral("http://127.0.0.1:9/")), missingKey};
      SelfHostToolchain toolchain({tools,
                                   defaults,
                                   pool,
                                   {},
                                   [&source] { return source; },
                                   {},
                                   [] { return QByteArray("yt-dlp:\n  Installed: 1\n  Candidate: 2\n"); }});
      mivo::testing::PoolWorkEnd ends{pool};
      toolchain.updateYtdlp();
      QTRY_VERIFY_WITH_TIMEOUT(!toolchain.isUpdating(), 30000);
      QCOMPARE(toolchain.updateMessage(), c.message);
    }
  }

  void linkTestTexts() {
    QTemporaryDir root;
    UserDefaults defaults(root.filePath(QStringLiteral("settings.ini")));
    SelfHostToolSearch tools(defaults, SelfHostToolFolders{},
                             [](const QString&, const QStringList&) { return true; });
    QThreadPool pool;
    SelfHostToolchain toolchain({tools, defaults, pool, {}, {}, {}, {}});
    mivo::testing::PoolWorkEnd ends{pool};
    // None of the three has a scheme or a host. The message is checked right after the call, so
    // such text must be refused at once and not by work in the pool.
    for (const char* text : {"", "word", "/just/a/path"}) {
      toolchain.testLink(QString::fromLatin1(text));
      QCOMPARE(toolchain.testMessage(), QStringLiteral("That does not look like a link."));
    }
  }
};

// Runs with an event loop but without a display, which the waiting checks need and a build machine
// can offer.
QTEST_GUILESS_MAIN(ToolchainTest)
#include "ToolchainTest.moc"
