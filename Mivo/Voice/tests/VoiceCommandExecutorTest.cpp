// The executor over fakes of the capture service, the bookmark, note and Ask services and the
// desktop: each tool's outcome for its arguments, a save refused while another runs, the
// temporary screenshot removed whatever the save did, the Ask cards, and desktop actions that
// are refused or wait for confirmation.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.hpp"
#include "Voice/VoiceCommandExecutor.hpp"
#include "VoiceFakes.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Backs the executor with in-memory fakes. The lambdas capture this and read the fields when they
// are called, so a test can change a field between two runs and the next command sees it. The
// object must therefore stay where it was constructed while deps is in use.
struct Services {
  Services() {
    deps.currentTab = [this] { return tab; };
    deps.save = [this](QList<QUrl> urls) -> QCoro::Task<VoiceCaptureResult> {
      for (const QUrl& url : urls) {
        saved << url.toString();
        // The check is made during the save, because the temporary screenshot is expected to be
        // gone by the time a test can look. A web address leaves the flag as it was.
        if (url.isLocalFile()) existedWhenSaved = QFile::exists(url.toLocalFile());
      }
      co_return saveResult;
    };
    deps.createBookmark = [this](QString url, std::optional<QString> note) -> QCoro::Task<QString> {
      saved << url + " + " + note.value_or("");
      // A throw inside a coroutine surfaces where the task is awaited, so the executor meets it at
      // its co_await and not at the call.
      if (failBookmark) throw ServiceError("The server is not reachable.");
      co_return QStringLiteral("b1");
    };
    deps.latestScreenshot = [this] { return screenshot; };
    // Writes a real file so that its removal can be checked on disk. With failCapture set the
    // throw comes before the file is made, though the requested target is already recorded. The
    // name is fixed, so a second capture in the same fixture replaces the first.
    deps.captureScreen = [this](bool window) -> QCoro::Task<QString> {
      captured << (window ? "window" : "screen");
      if (failCapture) throw ServiceError("Screen capture is not available.");
      const QString path = dir.filePath("capture.png");
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write("png");
      // The local QFile is destroyed as the coroutine ends, which flushes and closes the file
      // before the awaiting code goes on to use the path.
      co_return path;
    };
    deps.createNote = [this](QString body) -> QCoro::Task<QString> {
      notes << body;
      co_return QStringLiteral("n1");
    };
    deps.ask = [this](QString question) -> QCoro::Task<AskMivoV2Response> {
      asked << question;
      co_return reply;
    };
    deps.bridgeConnected = [this] { return bridge; };
    deps.requestCollection = [this](std::optional<QString> platform) -> QCoro::Task<bool> {
      // An absent platform is written as "<all>", which keeps it apart from an empty one.
      collections << platform.value_or("<all>");
      co_return true;
    };
    deps.desktop = &desktop;
  }
  // Builds a new executor for each command, so whatever carries over from one run to the next
  // lives in this fixture. The executor is a local and its task works on it, so the outcome has to
  // be awaited before this returns.
  VoiceCommandOutcome run(VoiceTool tool, VoiceArguments arguments, std::optional<QString> transcript = {}) {
    VoiceCommandExecutor executor(deps);
    return await(executor.execute({tool, std::move(arguments)}, std::move(transcript)));
  }

  QTemporaryDir dir;
  VoiceCommandExecutor::Dependencies deps;
  FakeDesktop desktop;
  std::optional<VoiceBrowserTab> tab;
  std::optional<QString> screenshot;
  // Left untouched, this counts as a successful save: captureTargetsAndFailures relies on it for
  // its "Saved …" messages.
  VoiceCaptureResult saveResult;
  AskMivoV2Response reply;
  // The defaults describe a setup where the fakes succeed and the bridge is connected; a test
  // switches on just the failure it wants.
  bool failBookmark = false, failCapture = false, bridge = true, existedWhenSaved = false;
  QStringList saved, captured, notes, asked, collections;
};

}  // namespace

class VoiceCommandExecutorTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void outcomes_data() {
    QTest::addColumn<int>("tool");
    QTest::addColumn<QStringList>("arguments");  // name=value
    QTest::addColumn<QString>("transcript");     // "<none>": absent
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("isError");
    using T = VoiceTool;
    // The tool travels through the table as an int, and outcomes() casts it back.
    const auto t = [](T tool) { return static_cast<int>(tool); };
    QTest::newRow("tab") << t(T::saveCurrentTab) << QStringList{} << ""
                         << "Saved example.com to Bookmarks" << false;
    QTest::newRow("tab with note") << t(T::saveCurrentTab) << QStringList{"note=for later"} << ""
                                   << "Saved example.com with your note" << false;
    // The message is the same whichever text is stored, so this row shows that the note is made;
    // noteUsesTheSpokenWords checks what goes into it.
    QTest::newRow("note from words") << t(T::saveNote) << QStringList{"text=ignored"}
                                     << "Note that, buy milk."
                                     << "Created a note" << false;
    QTest::newRow("nothing to log") << t(T::saveNote) << QStringList{} << "<none>"
                                    << "There was nothing to log." << true;
    QTest::newRow("bare link") << t(T::saveLink) << QStringList{"url=www.recipes.example.org/pasta"} << ""
                               << "Saved recipes.example.org to Bookmarks" << false;
    // A lone host name with a port is turned down, although the scheme-less address in the row
    // above passes.
    QTest::newRow("not a link") << t(T::saveLink) << QStringList{"url=nas:8080"} << ""
                                << "That didn't look like a web address." << true;
    QTest::newRow("no screenshot") << t(T::saveLatestScreenshot) << QStringList{} << ""
                                   << "I couldn't find a recent screenshot." << true;
    QTest::newRow("no question") << t(T::askMivo) << QStringList{} << ""
                                 << "I didn't catch the question." << true;
    QTest::newRow("clarify") << t(T::clarify) << QStringList{"question=Which one?"} << ""
                             << "Which one?" << false;
    // A clarify call with a question succeeds and shows that question as its message. Without one
    // there is nothing to show, so it becomes an error.
    QTest::newRow("clarify lost") << t(T::clarify) << QStringList{} << ""
                                  << "I need more detail, but lost the question." << true;
    // An unsupported request is an error with or without a reason; the reason merely replaces the
    // stock sentence of the next row.
    QTest::newRow("unsupported") << t(T::unsupported) << QStringList{"reason=No printers here."} << ""
                                 << "No printers here." << true;
    QTest::newRow("unsupported bare") << t(T::unsupported) << QStringList{} << ""
                                      << "I can't do that yet." << true;
    QTest::newRow("run task") << t(T::runTask) << QStringList{"task=x"} << ""
                              << "Desktop tasks need to be confirmed in the popup first." << true;
    QTest::newRow("dark mode") << t(T::macControl) << QStringList{"action=toggle_dark_mode"} << ""
                               << "Toggled dark mode" << false;
    QTest::newRow("minimize") << t(T::macControl)
                              << QStringList{"action=window_action", "window_action=minimize"} << ""
                              << "Minimised the window" << false;
    // Argument values are matched exactly: "minimize" in the row above works, and the same word
    // with a capital M is treated as no known window action.
    QTest::newRow("Minimize") << t(T::macControl)
                              << QStringList{"action=window_action", "window_action=Minimize"} << ""
                              << "Minimise or zoom?" << true;
    // Action names are case-sensitive as well, so this does not reach the open_app handling.
    QTest::newRow("Open_App") << t(T::macControl) << QStringList{"action=Open_App"} << ""
                              << "I don't know that desktop control." << true;
    // The path is refused for what it is, before confirmation comes into play: the plain name in
    // the next row gets the confirmation message instead.
    QTest::newRow("open app by path")
        << t(T::macControl) << QStringList{"action=open_app", "app_name=/usr/bin/xterm"} << ""
        << "I can only open apps by their name." << true;
    // A valid app name is still refused by execute(). The same request goes through
    // executeConfirmed() in confirmedDesktopActions, where it opens the app.
    QTest::newRow("open app unasked")
        << t(T::macControl) << QStringList{"action=open_app", "app_name=Files"} << ""
        << "Desktop tasks need to be confirmed in the popup first." << true;
    QTest::newRow("no app") << t(T::macControl) << QStringList{"action=focus_app"} << ""
                            << "Which app should I bring forward?" << true;
    QTest::newRow("url without scheme")
        << t(T::macControl) << QStringList{"action=open_url", "url=example.com"} << ""
        << "I can only open web addresses." << true;
    // The scheme is compared without regard to case, so "HTTPS" counts as a web address.
    QTest::newRow("url upper scheme")
        << t(T::macControl) << QStringList{"action=open_url", "url=HTTPS://a.example"} << ""
        << "Opening a.example" << false;
    // Deleting is refused outright. The message differs from the one that asks for confirmation,
    // and needsConfirmation() offers no prompt for this call either.
    QTest::newRow("menu delete")
        << t(T::macControl) << QStringList{"action=click_menu_item", "menu=Edit", "menu_item=Delete"} << ""
        << "Mivo won't delete or move things on your computer. Ask it to find or open something "
           "instead."
        << true;
    // The missing item is asked for first; telling the user to confirm an incomplete click would
    // make no sense.
    QTest::newRow("menu missing") << t(T::macControl) << QStringList{"action=click_menu_item", "menu=File"}
                                  << ""
                                  << "Which menu item?" << true;
    // The short form "insta" is understood as Instagram and named in full in the message.
    QTest::newRow("collect insta") << t(T::macControl)
                                   << QStringList{"action=collect_saves", "platform=insta"} << ""
                                   << "Collecting your Instagram saves in Chrome" << false;
    // A platform that is not recognised is no error: the collection goes ahead and the message
    // names no platform.
    QTest::newRow("collect tiktok") << t(T::macControl)
                                    << QStringList{"action=collect_saves", "platform=TikTok"} << ""
                                    << "Collecting your saves in Chrome" << false;
  }
  void outcomes() {
    QFETCH(int, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, transcript);
    QFETCH(QString, message);
    QFETCH(bool, isError);
    Services s;
    // A tab is open for all rows, so the saveCurrentTab rows have something to save; the missing
    // tab is covered in captureTargetsAndFailures.
    s.tab = VoiceBrowserTab{"https://www.example.com/a", "A page"};
    VoiceArguments args;
    // Splits at the first '=' and keeps later ones in the value: "url=a?x=1" would give the name
    // "url" and the value "a?x=1".
    for (const QString& a : arguments) args[a.section('=', 0, 0)] = a.section('=', 1);
    // The marker becomes nullopt, while "" stays a present but empty transcript.
    const VoiceCommandOutcome outcome =
        s.run(static_cast<VoiceTool>(tool), args,
              transcript == "<none>" ? std::nullopt : std::optional<QString>(transcript));
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.isError, isError);
    // Nothing reaches the desktop without being allowed to.
    if (isError) QVERIFY(!s.desktop.calls.contains("open Files"));
  }

  // A note is made from what was said, with the leading command words removed: "Remind me to call
  // the bank" becomes "call the bank". The router's own text argument is the fallback.
  void noteUsesTheSpokenWords() {
    Services s;
    const auto outcome =
        s.run(VoiceTool::saveNote, {{"text", "router text"}}, QStringLiteral("Remind me to call the bank"));
    QCOMPARE(s.notes, QStringList{"call the bank"});
    QCOMPARE(outcome.detail, std::optional<QString>("call the bank"));
    // Once the command word is removed nothing is left of "Note.", so the router's text is stored
    // instead of an empty note.
    s.run(VoiceTool::saveNote, {{"text", "router text"}}, QStringLiteral("Note."));
    QCOMPARE(s.notes.last(), QStringLiteral("router text"));
  }

  void capturedSavesReportFailuresAndBusy_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("busy") << static_cast<int>(VoiceCaptureResult::Kind::busy)
                          << "Another save is in progress.";
    QTest::newRow("failed with text")
        << static_cast<int>(VoiceCaptureResult::Kind::failed) << "Upload failed.";
    // The kind -1 stands for a failure that carries no message, where the executor has to supply
    // its own sentence.
    QTest::newRow("failed silently") << -1 << "That couldn't be saved.";
  }
  // Runs a screen capture whose save does not succeed, and checks both the reported text and the
  // fate of the temporary file.
  void capturedSavesReportFailuresAndBusy() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    Services s;
    s.saveResult.kind =
        kind < 0 ? VoiceCaptureResult::Kind::failed : static_cast<VoiceCaptureResult::Kind>(kind);
    // For the silent row the message stays unset, so the expected text can come from the executor
    // alone.
    if (kind >= 0) s.saveResult.message = message;
    const auto outcome = s.run(VoiceTool::captureScreen, {{"target", "window"}});
    QCOMPARE(outcome.message, message);
    QVERIFY(outcome.isError);
    QCOMPARE(s.captured, QStringList{"window"});
    // Together with the next check this fixes the order: the file was there while the save ran and
    // is gone afterwards, even though the save was refused or failed.
    QVERIFY(s.existedWhenSaved);
    QVERIFY(!QFile::exists(s.dir.filePath("capture.png")));
  }

  // The steps share one fixture and build on each other: flags set early stay set, so their order
  // matters when a case is added.
  void captureTargetsAndFailures() {
    Services s;
    // "Window" with a capital is not taken as the window target; the message speaks of the whole
    // screen.
    QCOMPARE(s.run(VoiceTool::captureScreen, {{"target", "Window"}}).message,
             QStringLiteral("Saved the screen to Bookmarks"));
    QVERIFY(!QFile::exists(s.dir.filePath("capture.png")));
    s.failCapture = true;
    // The text of the error thrown by the capture becomes the outcome's message, so the exception
    // does not leave the executor.
    QCOMPARE(s.run(VoiceTool::captureScreen, {}).message, QStringLiteral("Screen capture is not available."));
    // No file of this name is created in the test; the message takes its name from the last part
    // of the path.
    s.screenshot = s.dir.filePath("Screenshot 1.png");
    QCOMPARE(s.run(VoiceTool::saveLatestScreenshot, {}).message,
             QStringLiteral("Saved Screenshot 1.png to Bookmarks"));
    // The note in the next command matters, because it leads to createBookmark, the call that this
    // flag makes fail.
    s.failBookmark = true;
    s.tab = VoiceBrowserTab{"https://example.com", std::nullopt};
    QCOMPARE(s.run(VoiceTool::saveCurrentTab, {{"note", "x"}}).message,
             QStringLiteral("The server is not reachable."));
    s.tab.reset();
    QCOMPARE(s.run(VoiceTool::saveCurrentTab, {}).message,
             QStringLiteral("I couldn't find an open browser tab."));
    s.bridge = false;
    QCOMPARE(s.run(VoiceTool::macControl, {{"action", "collect_saves"}}).message,
             QStringLiteral(
                 "The Mivo Chrome extension isn't connected — open Chrome with the extension installed."));
    // The connection is checked before anything is requested, so a missing extension leaves no
    // collection request behind.
    QVERIFY(s.collections.isEmpty());
  }

  // Source bookmarks become cards with trimmed texts. Of the six sources, number 1 has a blank
  // title and is dropped, which leaves 0, 2, 3, 4 and 5; the limit of four then cuts off number 5.
  void askCards() {
    Services s;
    for (int i = 0; i < 6; ++i)
      s.reply.sourceBookmarks.push_back(
          {QString::number(i), i == 1 ? QStringLiteral("   ") : QStringLiteral(" Save %1 ").arg(i),
           std::nullopt, std::nullopt,
           i == 0 ? std::optional<QString>(" Recipe ") : std::optional<QString>("  ")});
    s.reply.response = "Three pasta recipes.";
    const auto outcome = s.run(VoiceTool::askMivo, {{"question", "What pasta did I save?"}});
    QCOMPARE(outcome.message, QStringLiteral("From your saves"));
    QCOMPARE(outcome.detail, std::optional<QString>("Three pasta recipes."));
    QCOMPARE(outcome.cards.size(), std::size_t(4));
    QCOMPARE(outcome.cards[0].title, QStringLiteral("Save 0"));
    QCOMPARE(outcome.cards[0].subtitle, std::optional<QString>("Recipe"));
    // The second card is source 2, so a dropped source leaves no gap in the list.
    QCOMPARE(outcome.cards[1].id, QStringLiteral("2"));
    QCOMPARE(outcome.cards[1].subtitle, std::nullopt);
    // With no sources left the heading no longer claims that the answer comes from the user's
    // saves.
    s.reply.sourceBookmarks.clear();
    QCOMPARE(s.run(VoiceTool::askMivo, {{"question", "x"}}).message, QStringLiteral("Here's what I found"));
  }

  // Follows the two-step path: needsConfirmation() gives the sentence to show the user, or nullopt
  // when there is nothing to offer, and executeConfirmed() then carries out the same call.
  void confirmedDesktopActions() {
    Services s;
    VoiceCommandExecutor executor(s.deps);
    const VoiceToolCall open{VoiceTool::macControl, {{"action", "open_app"}, {"app_name", "Files"}}};
    QCOMPARE(VoiceCommandExecutor::needsConfirmation(open), std::optional<QString>("Open Files"));
    QCOMPARE(await(executor.executeConfirmed(open)).message, QStringLiteral("Opening Files"));
    // From here on the fake desktop reports failure, which the executor turns into a message
    // naming the app or the menu entry.
    s.desktop.succeed = false;
    QCOMPARE(await(executor.executeConfirmed(open)).message,
             QStringLiteral("I couldn't find an app called Files."));
    // The quotes in the item name must come through unchanged in both the prompt and the failure
    // message.
    const VoiceToolCall menu{
        VoiceTool::macControl,
        {{"action", "click_menu_item"}, {"menu", "File"}, {"menu_item", "Export \"x\""}}};
    QCOMPARE(VoiceCommandExecutor::needsConfirmation(menu),
             std::optional<QString>("Click File › Export \"x\""));
    QCOMPARE(await(executor.executeConfirmed(menu)).message,
             QStringLiteral("I couldn't find File › Export \"x\" in that app's menus."));
    // The failed attempt to open the app is listed like the successful one, while the menu click
    // adds no entry here.
    QCOMPARE(s.desktop.calls, (QStringList{"open Files", "open Files"}));
    // Refused or path-like requests are never offered for confirmation.
    QCOMPARE(VoiceCommandExecutor::needsConfirmation(
                 {VoiceTool::macControl, {{"action", "open_app"}, {"app_name", "~/bin/tool"}}}),
             std::nullopt);
    QCOMPARE(VoiceCommandExecutor::needsConfirmation(
                 {VoiceTool::macControl,
                  {{"action", "click_menu_item"}, {"menu", "Edit"}, {"menu_item", "Delete"}}}),
             std::nullopt);
    // Saving a note is not a desktop action, so there is nothing to confirm.
    QCOMPARE(VoiceCommandExecutor::needsConfirmation({VoiceTool::saveNote, {}}), std::nullopt);
  }
};

// Supplies main() and runs the private slots. The .moc include after it is needed because a class
// with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(VoiceCommandExecutorTest)
#include "VoiceCommandExecutorTest.moc"
