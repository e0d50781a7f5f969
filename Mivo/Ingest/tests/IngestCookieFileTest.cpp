// The ingest cookie file: reading (line ends, comments, tabs in values, flags, expiry), the exact
// text written, the merge of captured cookies, and the writer's owner-only folder and file, its
// refusal to write through a folder it cannot make private, and its count.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "Ingest/IngestCookieFile.hpp"
#include "Ingest/IngestCookieFileError.hpp"

using namespace mivo;

namespace {

// Derives includeSubdomains from a leading dot, as in ".a.com". The cookie is secure with path
// "/", and isHTTPOnly keeps its default; without an expiry it never counts as expired in the
// merge.
SelfHostIngestCookie cookie(const QString& domain, const QString& name, const QString& value,
                            std::optional<double> expires = std::nullopt) {
  SelfHostIngestCookie c;
  c.domain = domain;
  c.includeSubdomains = domain.startsWith(u'.');
  c.path = QStringLiteral("/");
  c.isSecure = true;
  c.expiresAt = expires;
  c.name = name;
  c.value = value;
  return c;
}

// The mask drops the file type bits, so a regular file's 0100600 compares as 0600. A failed stat
// gives -1, which equals no mode.
int modeOf(const QString& path) {
  struct stat st{};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace

class IngestCookieFileTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // firstValue means nothing in a row with count 0, because readsLines looks at the first cookie
  // only when one is expected.
  void readsLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstValue");
    // The carriage return must not end up in the value: "v" is expected, not "v\r".
    QTest::newRow("crlf") << QStringLiteral("# c\r\n.a.com\tTRUE\t/\tTRUE\t0\tn\tv\r\n\r\n") << 1 << "v";
    // Everything after the sixth tab is the value, further tabs included.
    QTest::newRow("tabs in value") << QStringLiteral("a.com\tFALSE\t/\tFALSE\t0\tn\tv1\tv2\tv3") << 1
                                   << "v1\tv2\tv3";
    // One field short of seven: the line is skipped without an error.
    QTest::newRow("six fields") << QStringLiteral("a.com\tFALSE\t/\tFALSE\t0\tn") << 0 << "";
    // A "#" line is a comment unless it starts with #HttpOnly_, which marks a cookie. The U+2028
    // in front of that prefix must not hide it.
    QTest::newRow("blank lines and comments")
        << QStringLiteral("  \t \n# x\n\u2028#HttpOnly_b.com\tx\t/\tx\t1\tn\tw") << 1 << "w";
  }
  void readsLines() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QString, firstValue);
    const auto cookies = parseNetscapeCookies(text);
    QCOMPARE(static_cast<int>(cookies.size()), count);
    if (count > 0) QCOMPARE(cookies[0].value, firstValue);
  }

  // A flag is true only for the word "true" in any case; "yes", "1" and an empty field are false.
  // An expiry is kept only as a positive finite number, so 0, -5, abc, " 7" with its leading space
  // and inf all give a cookie without expiry.
  void readsFlagsAndExpiry_data() {
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<bool>("flagValue");
    QTest::addColumn<std::optional<double>>("expiresAt");
    QTest::newRow("true") << "true"
                          << "100" << true << std::optional<double>(100);
    QTest::newRow("True") << "True"
                          << "0" << true << std::optional<double>();
    QTest::newRow("yes") << "yes"
                         << "-5" << false << std::optional<double>();
    QTest::newRow("1") << "1"
                       << "abc" << false << std::optional<double>();
    QTest::newRow("empty") << ""
                           << " 7" << false << std::optional<double>();
    QTest::newRow("huge") << "TRUE"
                          << "inf" << true << std::optional<double>();
  }
  void readsFlagsAndExpiry() {
    QFETCH(QString, flag);
    QFETCH(QString, expiry);
    QFETCH(bool, flagValue);
    QFETCH(std::optional<double>, expiresAt);
    const auto cookies =
        parseNetscapeCookies(QStringLiteral("#HttpOnly_a.com\t%1\t/\t%1\t%2\tn\tv").arg(flag, expiry));
    QCOMPARE(cookies.size(), std::size_t{1});
    QVERIFY(cookies[0].isHTTPOnly);
    QCOMPARE(cookies[0].includeSubdomains, flagValue);
    QCOMPARE(cookies[0].isSecure, flagValue);
    QCOMPARE(cookies[0].expiresAt, expiresAt);
  }

  // Expiries are written as rounded whole seconds: 2.5 becomes 3 and 2.4 becomes 2. The huge 1e300
  // becomes 0, which reads back as no expiry. An empty path is written as "/", and an empty value
  // leaves the line ending in a tab.
  void writesTheExactText() {
    auto a = cookie(QStringLiteral(".a.com"), QStringLiteral("n"), QStringLiteral("v\tw"), 2.5);
    a.isHTTPOnly = true;
    auto b = cookie(QStringLiteral("b.com"), QStringLiteral("m"), QString(), 2.4);
    b.path.clear();
    b.isSecure = false;
    const auto c = cookie(QStringLiteral("c.com"), QStringLiteral("k"), QStringLiteral("1e300"), 1e300);
    QCOMPARE(
        netscapeCookieFileText({}),
        QStringLiteral(
            "# Netscape HTTP Cookie File\n# Written by Mivo from Settings › Self-Hosting › Ingestion. Do not "
            "edit.\n\n"));
    QCOMPARE(
        netscapeCookieFileText({a, b, c}),
        QStringLiteral(
            "# Netscape HTTP Cookie File\n# Written by Mivo from Settings › Self-Hosting › Ingestion. Do not "
            "edit.\n\n#HttpOnly_.a.com\tTRUE\t/\tTRUE\t3\tn\tv\tw\nb.com\tFALSE\t/\tFALSE\t2\tm\t\n"
            "c.com\tFALSE\t/\tTRUE\t0\tk\t1e300\n"));
    // The value's tab is written unescaped, and reading it back must still give the whole value.
    QCOMPARE(parseNetscapeCookies(netscapeCookieFileText({a}))[0].value, QStringLiteral("v\tw"));
  }

  // The time is 100. A.com and a.COM are one key, so the captured cookie takes the stored one's
  // place. b.com expired at 50 and goes. c.com is first replaced by a capture that expired at 10,
  // then dropped, although the stored copy ran to 500. d.com stays, and e.com matches nothing
  // stored and goes to the end: replaced, w, new.
  void mergeReplacesInPlaceAndDropsExpired() {
    const auto stored = std::vector{cookie("A.com", "s", "1"), cookie("b.com", "t", "2", 50.0),
                                    cookie("c.com", "u", "3", 500.0), cookie("d.com", "w", "4")};
    const auto captured = std::vector{cookie("e.com", "new", "5"), cookie("a.COM", "s", "replaced"),
                                      cookie("c.com", "u", "gone", 10.0)};
    const auto merged = mergeIngestCookies(stored, captured, 100.0);
    QCOMPARE(merged.size(), std::size_t{3});
    QCOMPARE(merged[0].value, QStringLiteral("replaced"));
    QCOMPARE(merged[0].domain, QStringLiteral("a.COM"));
    QCOMPARE(merged[1].name, QStringLiteral("w"));
    QCOMPARE(merged[2].name, QStringLiteral("new"));
    // A key that expired and came back is written once.
    const auto again = mergeIngestCookies({cookie("x.com", "k", "1"), cookie("x.com", "k", "2", 1.0)},
                                          {cookie("x.com", "k", "3")}, 100.0);
    QCOMPARE(again.size(), std::size_t{1});
    QCOMPARE(again[0].value, QStringLiteral("3"));
  }

  void writerKeepsTheFileOwnerOnly() {
    QTemporaryDir dir;
    const QString path = ingestCookieFilePath(dir.path());
    QCOMPARE(path, dir.filePath("Mivo/ingest/cookies.txt"));
    // At time 1 the cookie expiring at 10 still counts, hence 2; the rewrite at time 20 below
    // drops it.
    QCOMPARE(writeNetscapeCookieFile({cookie("a.com", "n", "v"), cookie("b.com", "m", "w", 10.0)}, path, 1.0),
             2);
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(modeOf(dir.filePath("Mivo/ingest")), 0700);
    QVERIFY(hasSavedLogin(path));
    // No captured cookies still rewrites the file and drops what expired; the count is the file's.
    QCOMPARE(writeNetscapeCookieFile({}, path, 20.0), 1);
    QCOMPARE(readIngestCookieFile(path).size(), std::size_t{1});
    // Hidden files are listed too, so a temporary copy with a dot name would also show up here.
    QCOMPARE(QDir(dir.filePath("Mivo/ingest")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"cookies.txt"});
    removeIngestCookieFile(path);
    QVERIFY(!hasSavedLogin(path));
    removeIngestCookieFile(path);  // a missing file is fine
  }

  void writerFailuresLeaveNoTemporaryFile() {
    QTemporaryDir dir;
    // The file's place is taken by a folder: the rename fails and the temporary copy goes.
    const QString path = ingestCookieFilePath(dir.path());
    // Creates cookies.txt itself as a folder, along with its parents.
    QVERIFY(QDir().mkpath(path));
    QVERIFY_THROWS_EXCEPTION(IngestCookieFileError,
                             writeNetscapeCookieFile({cookie("a.com", "n", "v")}, path, 1.0));
    // QDir::Files leaves out the folder named cookies.txt, so an empty list means that no
    // temporary copy stayed behind.
    QCOMPARE(QDir(dir.filePath("Mivo/ingest")).entryList(QDir::Files | QDir::Hidden), QStringList{});
    // A folder on the way that is a file cannot be made.
    QFile blocker(dir.filePath("blocked"));
    // Opening for writing is enough to create the empty file that blocks the path.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(IngestCookieFileError,
                             writeNetscapeCookieFile({}, dir.filePath("blocked/ingest/cookies.txt"), 1.0));
  }
};

// These tests need no GUI, so a QCoreApplication is enough. The .moc include below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(IngestCookieFileTest)
#include "IngestCookieFileTest.moc"
