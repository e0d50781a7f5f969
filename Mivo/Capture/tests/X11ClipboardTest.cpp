// The clipboard read up to a bound on a real X server (Xvfb), its text owned by another process
// (this program again, with --own <file>): a copied address and a text at the bound arrive whole,
// one character more or 100 MB arrive as nothing and the 100 MB are never read into this process
// (its peak resident size stays near where it was), texts of several characters per byte and an
// incremental transfer arrive as they were, and a copy made here is read in process.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "Capture/ClipboardWatcher.hpp"
#include "Capture/QtClipboardSource.hpp"
#include "Capture/X11ClipboardText.hpp"

using namespace mivo;

namespace {

// Owns the clipboard with the text of `path` until it is killed.
int ownClipboard(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QFile file(QString::fromLocal8Bit(argv[2]));
  if (!file.open(QIODevice::ReadOnly)) return 1;
  QGuiApplication::clipboard()->setText(QString::fromUtf8(file.readAll()));
  std::printf("owned\n");
  std::fflush(stdout);
  return QGuiApplication::exec();
}

// A field of /proc/self/status in bytes ("VmHWM:", "VmRSS:").
qint64 statusBytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const auto fieldLength = static_cast<qsizetype>(qstrlen(field));
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(fieldLength).trimmed().split(' ').first().toLongLong() * 1024;
  return 0;
}

// The peak resident size starts again from the current one.
bool resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Another process owning the clipboard with `text`, for as long as it lives.
class Owner {
 public:
  explicit Owner(const QString& text) {
    QFile file(dir_.filePath(QStringLiteral("text")));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.toUtf8());
    file.close();
    process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own"), file.fileName()});
    owned_ =
        QTest::qWaitFor([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                        60000) &&
        process_.readLine().trimmed() == "owned";
  }
  ~Owner() {
    process_.kill();
    process_.waitForFinished();
  }
  bool owned() const { return owned_; }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  bool owned_ = false;
};

constexpr qsizetype kLongest = kLongestCopiedAddress + kLongestAddressPadding;

}  // namespace

class X11ClipboardTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

  void nothingOnTheClipboard() {
    QCOMPARE(readX11ClipboardText(kLongest).kind, ClipboardTextRead::Kind::noText);
  }

  void anotherProgramsTextUpToTheBound_data() {
    QTest::addColumn<QString>("copied");
    QTest::addColumn<bool>("read");
    const QString base = QStringLiteral("https://example.com/");
    QTest::newRow("an address") << QStringLiteral("https://example.com/a?q=1") << true;
    QTest::newRow("at the bound") << base + QString(kLongest - base.size(), QLatin1Char('a')) << true;
    QTest::newRow("one more") << base + QString(kLongest - base.size() + 1, QLatin1Char('a')) << false;
    QTest::newRow("two bytes a character") << QString(kLongest, QChar(0xE9)) << true;
    QTest::newRow("three bytes a character") << QString(kLongest, QChar(0x4E2D)) << true;
    QTest::newRow("four bytes, two units") << QString::fromUcs4(U"\U0001F600").repeated(kLongest / 2) << true;
  }
  void anotherProgramsTextUpToTheBound() {
    QFETCH(QString, copied);
    QFETCH(bool, read);
    Owner owner(copied);
    QVERIFY(owner.owned());
    QtClipboardSource source;
    QVERIFY(!source.copiedHere());
    QCOMPARE(source.text(kLongest), read ? std::optional(copied) : std::nullopt);
  }

  // 100 MB on the clipboard: nothing of it is read, so this process's peak stays where it was.
  void aHugeClipboardIsNotRead() {
    Owner owner(QString(qsizetype{100} * 1024 * 1024, QLatin1Char('a')));
    QVERIFY(owner.owned());
    QtClipboardSource source;
    QVERIFY(resetPeak());
    const qint64 before = statusBytes("VmRSS:");
    QCOMPARE(source.text(kLongest), std::nullopt);
    const qint64 grown = statusBytes("VmHWM:") - before;
    qInfo("100 MB clipboard: the peak grew by %lld KB", grown / 1024);
    QVERIFY2(grown < qint64{8} * 1024 * 1024, qPrintable(QString::number(grown)));
  }

  // A large text, read directly (3 MB) or in pieces (20 MB, past what one request of this server
  // carries): whole within a bound that holds it, nothing past it.
  void largeTexts_data() {
    QTest::addColumn<int>("megabytes");
    QTest::newRow("in one piece") << 3;
    QTest::newRow("in pieces") << 20;
  }
  void largeTexts() {
    QFETCH(int, megabytes);
    QString large;
    while (large.size() < qsizetype{megabytes} * 1024 * 1024)
      large += QStringLiteral("line of copied text \u00E9\u4E2D\n");
    Owner owner(large);
    QVERIFY(owner.owned());
    const qsizetype bytes = large.toUtf8().size();
    const ClipboardTextRead whole = readX11ClipboardText(bytes);
    QCOMPARE(whole.kind, ClipboardTextRead::Kind::text);
    QCOMPARE(whole.text, large);
    QCOMPARE(readX11ClipboardText(bytes - 1).kind, ClipboardTextRead::Kind::tooLong);
    QCOMPARE(readX11ClipboardText(bytes / 2).kind, ClipboardTextRead::Kind::tooLong);
  }

  // A copy made in this process is read from its own memory, with the same bound.
  void aCopyMadeHere() {
    QtClipboardSource source;
    QGuiApplication::clipboard()->setText(QStringLiteral("https://here.example/"));
    QTRY_VERIFY(source.copiedHere());
    QCOMPARE(source.text(kLongest), std::optional(QStringLiteral("https://here.example/")));
    QGuiApplication::clipboard()->setText(QString(kLongest + 1, QLatin1Char('a')));
    QCOMPARE(source.text(kLongest), std::nullopt);
    QGuiApplication::clipboard()->clear();
  }
};

int main(int argc, char** argv) {
  if (argc > 2 && qstrcmp(argv[1], "--own") == 0) return ownClipboard(argc, argv);
  QGuiApplication app(argc, argv);
  X11ClipboardTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "X11ClipboardTest.moc"
