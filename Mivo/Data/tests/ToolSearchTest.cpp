// Which executable of a tool is used: custom path, updated copy, the application's own copy,
// then names over the search directories; the runnable probe, its cache and the fallback to the
// last candidate; what becomes of a custom path that does not work; and the search directories
// themselves.
#include <QTemporaryDir>
#include <QTest>

#include "Platform/SelfHostTools.hpp"
#include "Platform/UserDefaults.hpp"

using namespace mivo;

// The test tables carry these enums in columns, which needs them known to the meta-type system.
// The macro must stand outside any namespace.
Q_DECLARE_METATYPE(SelfHostTool)
Q_DECLARE_METATYPE(SelfHostToolSource)

namespace {

// A folder tree, settings and a fake probe for one test. The root is declared first because the
// settings file lies in it. The probe of a search points back to this object, which must therefore
// stay in place and outlive the searches and resolvers made from it.
struct Fixture {
  QTemporaryDir root;
  UserDefaults defaults{root.filePath(QStringLiteral("settings.ini"))};
  // Paths handed to the probe, in order and with repeats, so a test can tell a remembered answer
  // from a new probe.
  QStringList probed;
  // Paths for which the probe answers that they cannot run; it accepts the others.
  QSet<QString> failing;

  // Creates the folder when it is not there yet; a repeated call just gives the same path.
  QString folder(const QString& name) {
    QDir().mkpath(root.filePath(name));
    return root.filePath(name);
  }
  // Writes a small script and returns its full path. Without the executable flag the owner may
  // only read and write it, which makes a file that exists but cannot be started.
  QString tool(const QString& folderName, const QString& name, bool executable = true) {
    QString path = QDir(folder(folderName)).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    QFile::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) permissions |= QFileDevice::ExeOwner;
    file.setPermissions(permissions);
    return path;
  }
  // The names become folders under the root, joined with colons in the given order like a PATH
  // variable. The folders for the updated and the bundled copy are only named, not created, so
  // those sources stay empty until a test puts a tool there.
  SelfHostToolSearch search(const QStringList& pathFolders) {
    QStringList path;
    for (const QString& name : pathFolders) path << folder(name);
    SelfHostToolFolders folders{folder(QStringLiteral("home")), path.join(QLatin1Char(':')),
                                root.filePath(QStringLiteral("updated")),
                                root.filePath(QStringLiteral("bundled"))};
    // No process is started: the path is noted and the answer comes from the failing list.
    return SelfHostToolSearch(defaults, folders, [this](const QString& p, const QStringList&) {
      probed << p;
      return !failing.contains(p);
    });
  }
};

}  // namespace

class ToolSearchTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void sourcesInOrder() {
    Fixture f;
    const QString home = f.tool(QStringLiteral("home/bin"), QStringLiteral("yt-dlp"));
    const QString updated = f.tool(QStringLiteral("updated"), QStringLiteral("yt-dlp"));
    // This copy on the search path must never win here, since the updated copy comes before it.
    f.tool(QStringLiteral("a"), QStringLiteral("yt-dlp"));
    const QString noExec = f.tool(QStringLiteral("b"), QStringLiteral("yt-dlp-plain"), false);
    auto search = f.search({QStringLiteral("a")});
    const QString key = toolOverrideKey(SelfHostTool::ytdlp);

    // Blanks and the line end around the path are dropped and the tilde stands for the home
    // folder, which gives home/bin/yt-dlp under the root.
    f.defaults.setString(key, QStringLiteral("  ~/bin/yt-dlp\n"));
    QCOMPARE(search.resolve(SelfHostTool::ytdlp),
             (SelfHostToolLocation{SelfHostTool::ytdlp, home, SelfHostToolSource::override}));
    // A relative path, a file without execute permission and a blank text all pass the choice on
    // to the next source, the updated copy.
    for (const QString& ignored : {QStringLiteral("bin/yt-dlp"), noExec, QStringLiteral("   ")}) {
      f.defaults.setString(key, ignored);
      QCOMPARE(search.resolve(SelfHostTool::ytdlp),
               (SelfHostToolLocation{SelfHostTool::ytdlp, updated, SelfHostToolSource::updated}));
    }
  }

  // A custom path that is set is either used or reported with the reason, whatever else is found.
  void aCustomPathIsUsedOrReported_data() {
    // In paths, "<folder>" stands for the fixture's root and "<exe>" for the tool's first name.
    QTest::addColumn<SelfHostTool>("tool");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<bool>("anInstalledCopy");
    QTest::addColumn<QString>("usedPath");  // empty: none
    QTest::addColumn<SelfHostToolSource>("usedSource");
    QTest::addColumn<int>("problem");  // -1: nothing to report
    const auto path = SelfHostToolSource::path;
    const auto custom = SelfHostToolSource::override;
    const QString installed = QStringLiteral("<folder>/installed/<exe>");
    const auto ytdlp = SelfHostTool::ytdlp;
    QTest::newRow("works") << ytdlp << QStringLiteral("<folder>/custom/<exe>") << true
                           << QStringLiteral("<folder>/custom/<exe>") << custom << -1;
    // A refused custom path does not stop the search: the installed copy is used and the reason is
    // reported beside it.
    QTest::newRow("missing") << ytdlp << QStringLiteral("<folder>/custom/gone") << true << installed << path
                             << int(SelfHostOverrideProblem::missing);
    QTest::newRow("not executable") << ytdlp << QStringLiteral("<folder>/custom/plain") << true << installed
                                    << path << int(SelfHostOverrideProblem::notExecutable);
    // A folder usually carries execute bits as well, so checking the permission alone would accept
    // it.
    QTest::newRow("a folder") << ytdlp << QStringLiteral("<folder>/custom") << true << installed << path
                              << int(SelfHostOverrideProblem::notExecutable);
    // The file does exist below the root, but a relative path is refused before that could matter.
    QTest::newRow("relative") << ytdlp << QStringLiteral("custom/<exe>") << true << installed << path
                              << int(SelfHostOverrideProblem::notAbsolute);
    QTest::newRow("probe fails") << ytdlp << QStringLiteral("<folder>/custom/broken") << true << installed
                                 << path << int(SelfHostOverrideProblem::cannotRun);
    // A text of blanks counts as no custom path at all, so there is nothing to report.
    QTest::newRow("blank") << ytdlp << QStringLiteral(" \n") << true << installed << path << -1;
    // No copy of whisper is installed on the machines that run this: nothing else is found.
    QTest::newRow("probe fails, nothing else")
        << SelfHostTool::whisper << QStringLiteral("<folder>/custom/broken") << false
        << QStringLiteral("<folder>/custom/broken") << custom << int(SelfHostOverrideProblem::cannotRun);
    // With an empty path no location is expected, and the source in this row is only a filler.
    QTest::newRow("missing, nothing else")
        << SelfHostTool::whisper << QStringLiteral("<folder>/custom/gone") << false << QString() << path
        << int(SelfHostOverrideProblem::missing);
  }
  void aCustomPathIsUsedOrReported() {
    QFETCH(SelfHostTool, tool);
    QFETCH(QString, custom);
    QFETCH(bool, anInstalledCopy);
    QFETCH(QString, usedPath);
    QFETCH(SelfHostToolSource, usedSource);
    QFETCH(int, problem);
    Fixture f;
    const QString exe = toolExecutableNames(tool).front();
    // Even with an empty PATH the search covers fixed system folders, so a copy installed there
    // would be found and break the rows that expect nothing else.
    if (!anInstalledCopy)
      for (const QString& name : toolExecutableNames(tool))
        for (const QString& directory : f.search({}).searchDirectories())
          if (QFileInfo(QDir(directory).filePath(name)).isExecutable())
            QSKIP("the tool is installed on this computer");
    // The text is taken by value because replace changes it in place. For yt-dlp,
    // "<folder>/custom/<exe>" becomes custom/yt-dlp under the root.
    const auto inRoot = [&f, &exe](QString text) {
      return text.replace(QStringLiteral("<folder>"), f.root.path()).replace(QStringLiteral("<exe>"), exe);
    };
    f.tool(QStringLiteral("custom"), exe);
    f.tool(QStringLiteral("custom"), QStringLiteral("plain"), false);
    // Executable like the good copy, but on the failing list: only the probe can tell them apart.
    f.failing << f.tool(QStringLiteral("custom"), QStringLiteral("broken"));
    if (anInstalledCopy) f.tool(QStringLiteral("installed"), exe);
    auto search = f.search({QStringLiteral("installed")});
    f.defaults.setString(toolOverrideKey(tool), inRoot(custom));
    const bool probeFails = problem == int(SelfHostOverrideProblem::cannotRun);
    // The message has to be announced before the call that logs it, and the test fails if it never
    // comes.
    if (probeFails)
      QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(" at .*broken cannot run")));

    const SelfHostToolChoice choice = search.choose(tool);
    std::optional<SelfHostToolLocation> used;
    // When the probe fails and nothing else is found, the custom path is both the location used
    // and the one reported: the last candidate is better than none.
    if (!usedPath.isEmpty()) used = SelfHostToolLocation{tool, inRoot(usedPath), usedSource};
    QCOMPARE(choice.location, used);
    std::optional<SelfHostOverrideRefusal> refusal;
    // The refusal carries the path without surrounding blanks, and the column's number is turned
    // back into the enum.
    if (problem >= 0)
      refusal = SelfHostOverrideRefusal{inRoot(custom).trimmed(), SelfHostOverrideProblem(problem)};
    QCOMPARE(choice.refusedOverride, refusal);
    // The message is logged on each search, so resolve needs its own announcement.
    if (probeFails) QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("cannot run")));
    QCOMPARE(search.resolve(tool), used);
  }

  // The search goes through all directories for one name before it takes the next name. So
  // whisper-cli in the second folder beats whisper in the first.
  void namesComeBeforeDirectories() {
    Fixture f;
    f.tool(QStringLiteral("first"), QStringLiteral("whisper"));
    const QString cli = f.tool(QStringLiteral("second"), QStringLiteral("whisper-cli"));
    auto search = f.search({QStringLiteral("first"), QStringLiteral("second")});
    QCOMPARE(search.resolve(SelfHostTool::whisper)->path, cli);
  }

  // A pool may start or finish a search after the application has dropped its tool search: the
  // resolver handed out holds what it reads.
  void aResolverOutlivesItsSearch() {
    Fixture f;
    const QString cli = f.tool(QStringLiteral("second"), QStringLiteral("whisper-cli"));
    std::function<std::optional<SelfHostToolLocation>()> find;
    {
      // The search ends with this block, while the fixture lives on because the probe writes to
      // it.
      auto search = f.search({QStringLiteral("first"), QStringLiteral("second")});
      find = search.resolver(SelfHostTool::whisper);
    }
    QCOMPARE(find(), (SelfHostToolLocation{SelfHostTool::whisper, cli, SelfHostToolSource::path}));
    QCOMPARE(f.probed, QStringList{cli});
  }

  // The updated copy is probed, fails and is skipped with a message. The bundled copy is then
  // taken on trust: it never shows up among the probed paths.
  void theApplicationsOwnCopyIsNotProbed() {
    Fixture f;
    const QString bad = f.tool(QStringLiteral("updated"), QStringLiteral("ffmpeg"));
    const QString bundled = f.tool(QStringLiteral("bundled"), QStringLiteral("ffmpeg"));
    f.failing << bad;
    auto search = f.search({});
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("ingestion tool ffmpeg at .* cannot run")));
    QCOMPARE(search.resolve(SelfHostTool::ffmpeg),
             (SelfHostToolLocation{SelfHostTool::ffmpeg, bundled, SelfHostToolSource::bundled}));
    QCOMPARE(f.probed, QStringList{bad});
  }

  void whenEveryCandidateFailsTheLastIsUsed() {
    Fixture f;
    const QString a = f.tool(QStringLiteral("a"), QStringLiteral("whisper-cli"));
    const QString b = f.tool(QStringLiteral("b"), QStringLiteral("whisper"));
    f.failing << a << b;
    auto search = f.search({QStringLiteral("a"), QStringLiteral("b")});
    // These folders are searched whatever PATH says. A real whisper there is not on the failing
    // list, so the fake probe would accept it and it would be chosen instead of b.
    for (const char* installed : {"/usr/local/bin/whisper", "/usr/bin/whisper", "/bin/whisper"})
      if (QFileInfo(QString::fromLatin1(installed)).isExecutable()) QSKIP("a whisper is installed");
    QTest::ignoreMessage(
        QtCriticalMsg,
        qPrintable(QStringLiteral("ingestion tool whisper at %1 cannot run; skipping it").arg(a)));
    QTest::ignoreMessage(
        QtCriticalMsg,
        qPrintable(QStringLiteral("ingestion tool whisper at %1 cannot run; skipping it").arg(b)));
    // The order is whisper-cli in a, then whisper in b. Both fail, so the last one tried is
    // returned rather than nothing.
    QCOMPARE(search.resolve(SelfHostTool::whisper)->path, b);
    // The answers are remembered: a second search starts nothing.
    f.probed.clear();
    // The remembered failures are still logged, one message for each of the two copies, although
    // no probe runs.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("cannot run")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("cannot run")));
    QCOMPARE(search.resolve(SelfHostTool::whisper)->path, b);
    QVERIFY(f.probed.isEmpty());
  }

  void aReplacedExecutableIsProbedAgain() {
    Fixture f;
    const QString path = f.tool(QStringLiteral("a"), QStringLiteral("yt-dlp"));
    auto search = f.search({QStringLiteral("a")});
    QCOMPARE(search.resolve(SelfHostTool::ytdlp)->path, path);
    QFile file(path);
    // Appending changes the size as well as the time, so the change shows even where time stamps
    // are coarse. The path stays the same, so a cache keyed by path alone would fail the last
    // check.
    QVERIFY(file.open(QIODevice::Append));
    file.write("# a longer copy\n");
    file.close();
    QCOMPARE(search.resolve(SelfHostTool::ytdlp)->path, path);
    QCOMPARE(f.probed, (QStringList{path, path}));
  }

  void searchDirectories() {
    Fixture f;
    // The list holds an empty entry, a relative one and a duplicate on purpose.
    SelfHostToolFolders folders{QStringLiteral("/home/u"),
                                QStringLiteral("/usr/local/bin::relative/bin:/opt/x:/usr/local/bin:/bin"),
                                {},
                                {}};
    const SelfHostToolSearch search(f.defaults, folders);
    // The empty and the relative entry are dropped and a repeated folder keeps its first place.
    // /bin stands before /usr/bin here because PATH names it, while /usr/bin is added at the end.
    // The folders need not exist to be listed.
    QCOMPARE(search.searchDirectories(),
             (QStringList{QStringLiteral("/usr/local/bin"), QStringLiteral("/home/u/.local/bin"),
                          QStringLiteral("/opt/x"), QStringLiteral("/bin"), QStringLiteral("/usr/bin")}));
    // Without the variable only the fixed folders remain, now with /usr/bin before /bin.
    folders.pathVariable.reset();
    QCOMPARE(SelfHostToolSearch(f.defaults, folders).searchDirectories(),
             (QStringList{QStringLiteral("/usr/local/bin"), QStringLiteral("/home/u/.local/bin"),
                          QStringLiteral("/usr/bin"), QStringLiteral("/bin")}));
  }

  void theRealProbe_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("runs");
    QTest::newRow("exit 0") << QStringLiteral("exit 0") << true;
    // The probe asks whether the program can start and end by itself; a failing status still
    // counts as running.
    QTest::newRow("exit 1") << QStringLiteral("exit 1") << true;
    QTest::newRow("killed") << QStringLiteral("kill -9 $$") << false;
  }
  void theRealProbe() {
    QFETCH(QString, body);
    QFETCH(bool, runs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tool"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    // Closing writes out the buffer, and Linux refuses to start a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QCOMPARE(SelfHostToolSearch::probeRuns(path, {QStringLiteral("--version")}), runs);
    // A file that is not there gives false, not an exception.
    QVERIFY(!SelfHostToolSearch::probeRuns(dir.filePath(QStringLiteral("missing")), {}));
  }

  void errorTexts() {
    QCOMPARE(SelfHostToolError::notFound(SelfHostTool::ffmpeg).message(),
             QStringLiteral("ffmpeg was not found on this computer."));
    QCOMPARE(SelfHostToolError::timedOut(SelfHostTool::ytdlp).message(),
             QStringLiteral("yt-dlp did not finish before the timeout."));
    // The text of a failure is passed through as it is, without the tool's name.
    QCOMPARE(SelfHostToolError::failed(SelfHostTool::whisper, QStringLiteral("bad model")).message(),
             QStringLiteral("bad model"));
  }
};

QTEST_GUILESS_MAIN(ToolSearchTest)
#include "ToolSearchTest.moc"
