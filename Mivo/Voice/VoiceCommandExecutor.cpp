/*
 * Carries out one routed voice call and turns the result into a VoiceCommandOutcome the user can
 * read. execute picks a handler by tool; the handlers check the arguments, await the functions
 * held in deps_ and word the answer. Saves that are just a URL or a file meet in
 * saveThroughCapture, while notes, bookmarks with a note and questions call their own dependency.
 * Desktop controls meet in performMacControl, which execute enters unconfirmed and
 * executeConfirmed enters confirmed. needsConfirmation is to be asked before execute, because
 * execute refuses a call that still needs the user's approval.
 */
#include "Voice/VoiceCommandExecutor.hpp"

#include <QFile>
#include <QFileInfo>

#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"
#include "Voice/DesktopControl.hpp"
#include "Voice/VoiceCommandRules.hpp"

namespace mivo {

namespace {

using Outcome = VoiceCommandOutcome;

// Shared by the confirmation prompt and the error text so both name an item the same way: "File"
// and "Close" give "File › Close".
QString menuPath(const QString& menu, const QString& item) { return menu + QStringLiteral(" › ") + item; }

const QString kAppNotAName = QStringLiteral("I can only open apps by their name.");
const QString kNeedsConfirmation = QStringLiteral("Desktop tasks need to be confirmed in the popup first.");

}  // namespace

// The parameters are taken by value because a coroutine keeps its own copies in its frame;
// references could dangle once the caller moves on during a suspension. The same holds for the
// handlers below, which receive them by move.
QCoro::Task<Outcome> VoiceCommandExecutor::execute(VoiceToolCall call, std::optional<QString> transcript) {
  switch (call.tool) {
    case VoiceTool::saveCurrentTab:
      co_return co_await saveCurrentTab(std::move(call));
    case VoiceTool::saveLatestScreenshot:
      co_return co_await saveLatestScreenshot();
    case VoiceTool::captureScreen:
      co_return co_await captureScreen(std::move(call));
    case VoiceTool::saveNote:
      co_return co_await saveNote(std::move(call), std::move(transcript));
    case VoiceTool::saveLink:
      co_return co_await saveLink(std::move(call));
    case VoiceTool::askMivo:
      co_return co_await askMivo(std::move(call));
    case VoiceTool::macControl:
      co_return co_await performMacControl(std::move(call), false);
    case VoiceTool::runTask:
      // An open-ended task never runs from here. It also gets no text from needsConfirmation, so
      // the caller has to recognise this tool itself and confirm it before running it.
      co_return Outcome::error(kNeedsConfirmation);
    case VoiceTool::clarify: {
      const auto question = call.argument(QStringLiteral("question"));
      if (!question) co_return Outcome::error(QStringLiteral("I need more detail, but lost the question."));
      Outcome asked = Outcome::success(*question, QStringLiteral("Hold the mic and answer."));
      // The question is both the visible message and clarificationQuestion; the second lets the
      // next answer be paired with it, which the message alone would not signal.
      asked.clarificationQuestion = *question;
      co_return asked;
    }
    case VoiceTool::unsupported:
      co_return Outcome::error(
          call.argument(QStringLiteral("reason")).value_or(QStringLiteral("I can't do that yet.")));
  }
  // The cases above all return, so this is reached only by a tool value that none of them names.
  co_return Outcome::error(QStringLiteral("I can't do that yet."));
}

// Gives the prompt to show, or nothing when the call can go straight to execute. Nothing does not
// mean the call is acceptable: one with missing or refused arguments also gets no prompt, so that
// execute answers with the specific error instead of asking the user to approve something that
// cannot run. These checks must therefore stay in step with those in performMacControl.
std::optional<QString> VoiceCommandExecutor::needsConfirmation(const VoiceToolCall& call) {
  if (call.tool != VoiceTool::macControl) return std::nullopt;
  const auto action = macControlActionNamed(call.argument(QStringLiteral("action")).value_or(QString()));
  if (action == VoiceMacControlAction::openApp || action == VoiceMacControlAction::focusApp) {
    const auto name = call.argument(QStringLiteral("app_name"));
    if (!name || !voicerules::isPlainAppName(*name)) return std::nullopt;
    return QStringLiteral("Open ") + *name;
  }
  if (action == VoiceMacControlAction::clickMenuItem) {
    const auto menu = call.argument(QStringLiteral("menu"));
    const auto item = call.argument(QStringLiteral("menu_item"));
    // Menu and item are judged as one phrase, so "File" and "Close" are tested as "File Close",
    // exactly as performMacControl tests them. With the app "Notes" the prompt then reads "Click
    // File › Close in Notes"; without an app the ending is dropped.
    if (!menu || !item || voicerules::refusalForTask(*menu + QStringLiteral(" ") + *item))
      return std::nullopt;
    const auto app = call.argument(QStringLiteral("app_name"));
    return QStringLiteral("Click ") + menuPath(*menu, *item) +
           (app ? QStringLiteral(" in ") + *app : QString());
  }
  return std::nullopt;
}

QCoro::Task<Outcome> VoiceCommandExecutor::executeConfirmed(VoiceToolCall call) {
  co_return co_await performMacControl(std::move(call), true);
}

// Maps the three capture results to outcomes in one place. The success message is built by the
// caller beforehand and is used only when the result is saved. Exceptions are not caught here and
// pass to the awaiting handler.
QCoro::Task<Outcome> VoiceCommandExecutor::saveThroughCapture(QList<QUrl> urls, QString successMessage) {
  const VoiceCaptureResult result = co_await deps_.save(std::move(urls));
  switch (result.kind) {
    case VoiceCaptureResult::Kind::busy:
      co_return Outcome::error(QString::fromLatin1(kBusy));
    case VoiceCaptureResult::Kind::failed:
      co_return Outcome::error(result.message.value_or(QStringLiteral("That couldn't be saved.")));
    case VoiceCaptureResult::Kind::saved:
      break;
  }
  co_return Outcome::success(std::move(successMessage));
}

QCoro::Task<Outcome> VoiceCommandExecutor::saveCurrentTab(VoiceToolCall call) {
  const auto tab = deps_.currentTab ? deps_.currentTab() : std::nullopt;
  const QUrl url = tab ? QUrl(tab->url, QUrl::StrictMode) : QUrl();
  if (!tab || !url.isValid() || url.isRelative())
    co_return Outcome::error(QStringLiteral("I couldn't find an open browser tab."));
  const QString host = voicerules::hostForMessage(url);
  // A note needs a bookmark created directly, since saveThroughCapture takes only URLs. This path
  // therefore reports failure by exception, not by a busy or failed result.
  if (const auto note = call.argument(QStringLiteral("note"))) {
    try {
      QString link = tab->url;
      std::optional<QString> attached = note;
      co_await deps_.createBookmark(std::move(link), std::move(attached));
      co_return Outcome::success(QStringLiteral("Saved ") + host + QStringLiteral(" with your note"));
    } catch (const Cancelled&) {
      // Cancellation must travel on to the awaiting caller; as an error outcome it would look like
      // a failed command.
      throw;
    } catch (const std::exception& error) {
      co_return Outcome::error(failureSentence(error));
    }
  }
  QList<QUrl> urls{url};
  QString success = QStringLiteral("Saved ") + host + QStringLiteral(" to Bookmarks");
  co_return co_await saveThroughCapture(std::move(urls), std::move(success));
}

QCoro::Task<Outcome> VoiceCommandExecutor::saveLatestScreenshot() {
  const auto path = deps_.latestScreenshot ? deps_.latestScreenshot() : std::nullopt;
  if (!path) co_return Outcome::error(QStringLiteral("I couldn't find a recent screenshot."));
  // The file is the user's own screenshot, so unlike the temporary capture in captureScreen it is
  // left in place after the save.
  QList<QUrl> urls{QUrl::fromLocalFile(*path)};
  QString success = QStringLiteral("Saved ") + QFileInfo(*path).fileName() + QStringLiteral(" to Bookmarks");
  co_return co_await saveThroughCapture(std::move(urls), std::move(success));
}

QCoro::Task<Outcome> VoiceCommandExecutor::captureScreen(VoiceToolCall call) {
  // Anything but "window", including a missing target, captures the whole screen.
  const bool window = call.argument(QStringLiteral("target")) == u"window";
  QString path;
  try {
    path = co_await deps_.captureScreen(window);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    co_return Outcome::error(failureSentence(error));
  }
  Outcome outcome;
  // From here on a capture file exists, so each way out has to delete it. This is a separate try
  // from the one above, where no path has been returned yet.
  try {
    QList<QUrl> urls{QUrl::fromLocalFile(path)};
    QString success = window ? QStringLiteral("Saved the window to Bookmarks")
                             : QStringLiteral("Saved the screen to Bookmarks");
    outcome = co_await saveThroughCapture(std::move(urls), std::move(success));
  } catch (...) {
    // Covers cancellation and failures thrown by the save; the exception then continues unchanged.
    QFile::remove(path);
    throw;
  }
  // Must come after the awaited save, which is handed only the file's URL. Busy and failed results
  // pass through here too, so an unsuccessful save leaves no capture behind.
  QFile::remove(path);
  co_return outcome;
}

QCoro::Task<Outcome> VoiceCommandExecutor::saveNote(VoiceToolCall call, std::optional<QString> transcript) {
  // Text taken from what was actually said wins over the routed "text" argument, which serves only
  // as a fallback when the transcript yields none.
  std::optional<QString> text = voicerules::noteText(transcript);
  if (!text) text = call.argument(QStringLiteral("text"));
  if (!text) co_return Outcome::error(QStringLiteral("There was nothing to log."));
  try {
    QString body = *text;
    co_await deps_.createNote(std::move(body));
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    co_return Outcome::error(failureSentence(error));
  }
  // The saved text goes along as the detail, so the user can see what was written down.
  co_return Outcome::success(QStringLiteral("Created a note"), text);
}

QCoro::Task<Outcome> VoiceCommandExecutor::saveLink(VoiceToolCall call) {
  const auto url = voicerules::normalizedWebURL(call.argument(QStringLiteral("url")).value_or(QString()));
  if (!url || !call.argument(QStringLiteral("url")))
    co_return Outcome::error(QStringLiteral("That didn't look like a web address."));
  QList<QUrl> urls{*url};
  QString success =
      QStringLiteral("Saved ") + voicerules::hostForMessage(*url) + QStringLiteral(" to Bookmarks");
  co_return co_await saveThroughCapture(std::move(urls), std::move(success));
}

QCoro::Task<Outcome> VoiceCommandExecutor::askMivo(VoiceToolCall call) {
  const auto question = call.argument(QStringLiteral("question"));
  if (!question) co_return Outcome::error(QStringLiteral("I didn't catch the question."));
  AskMivoV2Response reply;
  try {
    QString asked = *question;
    reply = co_await deps_.ask(std::move(asked));
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    co_return Outcome::error(failureSentence(error));
  }
  std::vector<VoiceCommandCard> cards;
  for (const SourceBookmarkCard& source : reply.sourceBookmarks) {
    const QString title = source.title.trimmed();
    // Untitled sources are dropped before the limit below is applied, so they use up no place.
    // With six sources of which the second is blank, five cards are built and sources 1, 3, 4 and
    // 5 are shown.
    if (title.isEmpty()) continue;
    std::optional<QString> subtitle;
    if (source.category && !source.category->trimmed().isEmpty()) subtitle = source.category->trimmed();
    cards.push_back({source.id, title, subtitle, source.thumbnailUrl, source.thumbnailMediaObjectId});
  }
  if (cards.size() > 4) cards.resize(4);
  Outcome outcome = Outcome::success(
      cards.empty() ? QStringLiteral("Here's what I found") : QStringLiteral("From your saves"),
      reply.response);
  outcome.cards = std::move(cards);
  co_return outcome;
}

// confirmed says whether the user has approved this very call. Only opening or focusing an app and
// clicking a menu item look at it; the other actions run without approval.
QCoro::Task<Outcome> VoiceCommandExecutor::performMacControl(VoiceToolCall call, bool confirmed) {
  const auto action = macControlActionNamed(call.argument(QStringLiteral("action")).value_or(QString()));
  if (!action) co_return Outcome::error(QStringLiteral("I don't know that desktop control."));
  // deps_.desktop must be set before a recognised action gets here, even one such as collectSaves
  // that does not use it.
  DesktopControl& desktop = *deps_.desktop;
  switch (*action) {
    case VoiceMacControlAction::openApp:
    case VoiceMacControlAction::focusApp: {
      const bool open = *action == VoiceMacControlAction::openApp;
      const auto name = call.argument(QStringLiteral("app_name"));
      if (!name)
        co_return Outcome::error(open ? QStringLiteral("Which app should I open?")
                                      : QStringLiteral("Which app should I bring forward?"));
      // Name checks come before the confirmation check so that a bad name gets its own message.
      // They also run again after approval, because executeConfirmed enters here without going
      // through needsConfirmation.
      if (!voicerules::isPlainAppName(*name)) co_return Outcome::error(kAppNotAName);
      if (!confirmed) co_return Outcome::error(kNeedsConfirmation);
      QString app = *name;
      if (!co_await desktop.openApplication(std::move(app)))
        co_return Outcome::error(QStringLiteral("I couldn't find an app called ") + *name +
                                 QStringLiteral("."));
      co_return Outcome::success((open ? QStringLiteral("Opening ") : QStringLiteral("Focused ")) + *name);
    }
    case VoiceMacControlAction::playPause:
      co_await desktop.togglePlayback();
      co_return Outcome::success(QStringLiteral("Toggled playback"));
    case VoiceMacControlAction::toggleDarkMode:
      if (!co_await desktop.toggleDarkMode())
        co_return Outcome::error(QStringLiteral("Couldn't switch appearance."));
      co_return Outcome::success(QStringLiteral("Toggled dark mode"));
    case VoiceMacControlAction::windowAction: {
      const auto what = call.argument(QStringLiteral("window_action"));
      // A missing argument equals neither word, so it leads to the same question as an unknown
      // one.
      if (what != u"minimize" && what != u"zoom")
        co_return Outcome::error(QStringLiteral("Minimise or zoom?"));
      const bool minimize = what == u"minimize";
      if (!co_await desktop.changeFrontWindow(minimize ? DesktopControl::WindowAction::minimize
                                                       : DesktopControl::WindowAction::zoom))
        co_return Outcome::error(QStringLiteral("Couldn't move that window."));
      co_return Outcome::success(minimize ? QStringLiteral("Minimised the window")
                                          : QStringLiteral("Zoomed the window"));
    }
    case VoiceMacControlAction::clickMenuItem: {
      const auto menu = call.argument(QStringLiteral("menu"));
      const auto item = call.argument(QStringLiteral("menu_item"));
      if (!menu || !item) co_return Outcome::error(QStringLiteral("Which menu item?"));
      // The refusal is tested ahead of confirmed, so approval cannot override it.
      if (const auto refusal = voicerules::refusalForTask(*menu + QStringLiteral(" ") + *item))
        co_return Outcome::error(*refusal);
      if (!confirmed) co_return Outcome::error(kNeedsConfirmation);
      // This desktop offers no way to press another application's menu items.
      co_return Outcome::error(QStringLiteral("I couldn't find ") + menuPath(*menu, *item) +
                               QStringLiteral(" in that app's menus."));
    }
    case VoiceMacControlAction::openURL: {
      const auto text = call.argument(QStringLiteral("url"));
      const QUrl url = text ? QUrl(*text, QUrl::StrictMode) : QUrl();
      const QString scheme = url.scheme().toLower();
      // Other schemes, such as "file", stop here and never reach the desktop.
      if (!text || !url.isValid() || (scheme != u"http" && scheme != u"https"))
        co_return Outcome::error(QStringLiteral("I can only open web addresses."));
      QUrl target = url;
      if (!co_await desktop.openURL(std::move(target)))
        co_return Outcome::error(QStringLiteral("I couldn't open that link."));
      const QString host = url.host(QUrl::FullyEncoded);
      co_return Outcome::success(QStringLiteral("Opening ") +
                                 (host.isEmpty() ? url.toString(QUrl::FullyEncoded) : host));
    }
    case VoiceMacControlAction::collectSaves: {
      // Checked first, so that a missing connection gets its own message and no collection is
      // requested. An absent bridgeConnected function counts as not connected.
      if (!deps_.bridgeConnected || !deps_.bridgeConnected())
        co_return Outcome::error(QStringLiteral(
            "The Mivo Chrome extension isn't connected — open Chrome with the extension installed."));
      const auto platform = voicerules::collectionPlatform(call.argument(QStringLiteral("platform")));
      // The platform may be empty; it is passed on that way, and the success message then names
      // none.
      if (!co_await deps_.requestCollection(platform))
        co_return Outcome::error(
            QStringLiteral("The Chrome extension didn't respond — try again in a moment."));
      co_return Outcome::success(platform ? QStringLiteral("Collecting your ") +
                                                voicerules::collectionPlatformDisplayName(*platform) +
                                                QStringLiteral(" saves in Chrome")
                                          : QStringLiteral("Collecting your saves in Chrome"));
    }
  }
  co_return Outcome::error(QStringLiteral("I don't know that desktop control."));
}

}  // namespace mivo
