// The clipboard watcher over a scripted clipboard: which copied texts it offers (the whole
// trimmed text must be an http or https address), contents present at the start never offered,
// copies made here never offered, each address offered once among the last 20, and the prompt
// and notification it raises.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Capture/ClipboardSource.hpp"
#include "Capture/ClipboardWatcher.hpp"
#include "Library/ClipboardLinkWatcher.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/NotificationCenter.hpp"

using namespace mivo;

namespace {

class ScriptedClipboard : public ClipboardSource {
 public:
  quint64 changeCount() const override { return count; }
  std::optional<QString> text(qsizetype longest) const override {
    asked = longest;
    if (contents && contents->size() > longest) return std::nullopt;
    return contents;
  }
  bool copiedHere() const override { return here; }
  void copy(std::optional<QString> value, bool inThisApp = false) {
    contents = std::move(value);
    here = inThisApp;
    ++count;
  }
  quint64 count = 7;
  std::optional<QString> contents;
  bool here = false;
  mutable qsizetype asked = -1;  // the bound of the last read
};

class Prompt : public ClipboardLinkWatcher {
 public:
  QCoro::Task<void> saveURL(QString url) override {
    saved << url;
    co_return;
  }
  QStringList saved;
};

class Notifications : public NotificationCenter {
 public:
  void authorizationStatus(std::function<void(NotificationAuthorization)>) override {}
  void requestAuthorization(std::function<void(bool)>) override {}
  void post(const QString& title, const QString& body, const QVariantMap&) override {
    posted << title + "|" + body;
  }
  QStringList posted;
};

struct Watching {
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath("settings.ini")};
  ScriptedClipboard clipboard;
  Prompt prompt;
  Notifications notifications;
  ClipboardWatcher watcher{clipboard, prompt, defaults, &notifications, std::chrono::hours(1)};

  explicit Watching(bool enabled = true) {
    if (enabled) defaults.setString(kClipboardWatcherEnabledKey, "true");
  }
  // Copies and polls; the address offered, or none.
  std::optional<QString> offered(std::optional<QString> text, bool here = false) {
    prompt.dismiss();
    clipboard.copy(std::move(text), here);
    watcher.checkClipboard();
    return prompt.promptVisible() ? std::optional(prompt.lastCapturedURLText()) : std::nullopt;
  }
};

}  // namespace

class ClipboardWatcherTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void offersOnlyAWholeWebAddress() {
    struct Case {
      const char* text;
      const char* offered;  // nullptr: nothing
    };
    const Case cases[] = {
        {"https://example.com/a", "https://example.com/a"},
        {"  http://example.com/b?q=1\n", "http://example.com/b?q=1"},
        {"HTTPS://example.com/c", nullptr},
        {"see https://example.com/d", nullptr},
        {"ftp://example.com/e", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"file:///etc/passwd", nullptr},
        {"https://", nullptr},
        {"https://exa mple.com/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
      const std::optional<QString> got = copiedWebAddress(QString::fromUtf8(c.text));
      QCOMPARE(got, c.offered ? std::optional(QString::fromUtf8(c.offered)) : std::nullopt);
    }
    // Up to the longest address a link; one character more, or 100 MB, only text.
    const QString base = QStringLiteral("https://example.com/");
    const QString longest = base + QString(kLongestCopiedAddress - base.size(), QLatin1Char('a'));
    QCOMPARE(copiedWebAddress(longest), std::optional(longest));
    QCOMPARE(copiedWebAddress(longest + QLatin1Char('a')), std::nullopt);
    QCOMPARE(copiedWebAddress(base + QString(qsizetype{100} * 1024 * 1024, QLatin1Char('a'))), std::nullopt);
  }

  void offersEachAddressOnceAmongTheLastTwenty() {
    Watching w;
    w.clipboard.copy(QStringLiteral("https://before.example/"));
    w.watcher.startWatching();
    w.watcher.checkClipboard();
    QVERIFY(!w.prompt.promptVisible());  // copied before watching started

    QCOMPARE(w.offered(QStringLiteral("https://a.example/")), QStringLiteral("https://a.example/"));
    QCOMPARE(w.notifications.posted, QStringList{"URL Copied|Save https://a.example/ to Mivo?"});
    QCOMPARE(w.offered(QStringLiteral("https://a.example/")), std::nullopt);           // already offered
    QCOMPARE(w.offered(QStringLiteral("https://here.example/"), true), std::nullopt);  // copied in Mivo
    QCOMPARE(w.offered(std::nullopt), std::nullopt);                                   // an image
    // The clipboard is read only as far as an address with its padding may reach.
    QCOMPARE(w.offered(QString(qsizetype{100} * 1024 * 1024, QLatin1Char('a'))), std::nullopt);
    QCOMPARE(w.clipboard.asked, kLongestCopiedAddress + kLongestAddressPadding);
    for (int i = 0; i < ClipboardWatcher::kMaxRecent; ++i)
      QVERIFY(w.offered(QStringLiteral("https://other.example/%1").arg(i)));
    QCOMPARE(w.offered(QStringLiteral("https://a.example/")), QStringLiteral("https://a.example/"));

    // No change since the last poll: nothing is examined again.
    w.prompt.dismiss();
    w.watcher.checkClipboard();
    QVERIFY(!w.prompt.promptVisible());
  }

  void thePromptSavesOrForgetsTheLink() {
    Watching w;
    w.watcher.startWatching();
    QVERIFY(w.offered(QStringLiteral("https://a.example/")));
    w.prompt.save();
    QVERIFY(!w.prompt.promptVisible());
    QCOMPARE(w.prompt.saved, QStringList{"https://a.example/"});
    QCOMPARE(w.prompt.lastCapturedURL(), std::optional(QStringLiteral("https://a.example/")));
    w.clipboard.copy(QStringLiteral("https://b.example/"));
    w.watcher.checkClipboard();
    w.prompt.dismiss();
    QCOMPARE(w.prompt.lastCapturedURL(), std::nullopt);
    QCOMPARE(w.prompt.saved, QStringList{"https://a.example/"});
  }

  void watchesFromLaunchOnlyWhenEnabled() {
    for (const bool enabled : {false, true}) {
      Watching w(enabled);
      AppLifecycle lifecycle;
      w.watcher.registerWith(lifecycle);
      lifecycle.finishLaunching();
      QCOMPARE(w.watcher.isWatching(), enabled);
    }
  }
};

QTEST_GUILESS_MAIN(ClipboardWatcherTest)
#include "ClipboardWatcherTest.moc"
