// The composed window (RunningApp) with a stand-in command-line agent chosen for "claude", and
// the two chats it answers in: the Ask page and the Home chat. Main thread.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Ask/AskChatViewModel.hpp"
#include "Ask/AskEngineRules.hpp"
#include "Ask/AskServices.hpp"
#include "Home/HomeFeedViewModel.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "Shell/ShellComposition.hpp"

namespace mivo_bench {

// A "claude" in `dir` that answers its version probe, otherwise reads the prompt and runs the
// shell commands `body`; its path, empty when it could not be written.
inline QString writeAgent(const QTemporaryDir& dir, const QByteArray& body) {
  return mivo::testing::writeExecutable(
      dir.filePath(QStringLiteral("agent")),
      "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 1.0; exit 0; fi\ncat > /dev/null\n" + body);
}

// A profile whose chosen agent is `agent`, run as "claude".
inline mivo::testing::ComposedProfile agentProfile(const QString& agent) {
  mivo::testing::ComposedProfile profile;
  profile.configure = [agent](mivo::UserDefaults& defaults) {
    defaults.setString(QString::fromLatin1(mivo::kSelectedAgentKey), QStringLiteral("claude"));
    defaults.setString(QString::fromLatin1(mivo::SystemLocalCLIService::kCustomPathsKey),
                       QString::fromUtf8(QJsonDocument(QJsonObject{{"claude", agent}}).toJson()));
  };
  return profile;
}

inline bool agentReady(mivo::AskServices& services) {
  const auto status = services.localCLI().status(QStringLiteral("claude"));
  return status && status->available;
}

inline bool windowShown(mivo::testing::RunningApp& running) {
  if (!running.serverRunning()) return false;
  running.load();
  return running.window && QTest::qWaitForWindowExposed(running.window);
}

// The Ask page opened by its command, its welcome said and its agent found; none when one of
// those does not happen in time.
inline mivo::AskChatViewModel* openAskChat(mivo::testing::RunningApp& running) {
  if (!windowShown(running)) return nullptr;
  running.composition->shell().commands().post(QStringLiteral("toggleAskMivo"));
  mivo::AskChatViewModel* chat = nullptr;
  const auto found = [&] {
    QQuickItem* screen = mivo::testing::findByType(running.window->contentItem(), "AskMivoFullView");
    chat = screen ? screen->property("chat").value<mivo::AskChatViewModel*>() : nullptr;
    return chat != nullptr;
  };
  if (!QTest::qWaitFor(found, 5000)) return nullptr;
  if (!QTest::qWaitFor([chat] { return chat->welcomeAppeared(); }, 20000)) return nullptr;
  if (!QTest::qWaitFor([chat] { return agentReady(*chat->services()); }, 10000)) return nullptr;
  return chat;
}

// The Home page's feed, shown from the sidebar, its agent found; none when that does not happen.
inline mivo::HomeFeedViewModel* openHomeFeed(mivo::testing::RunningApp& running) {
  if (!windowShown(running)) return nullptr;
  running.composition->window().selectFromSidebar(QStringLiteral("home"));
  mivo::HomeFeedViewModel* feed = nullptr;
  const auto found = [&] {
    QQuickItem* page = mivo::testing::findByType(running.window->contentItem(), "HomeFeedView");
    feed = page ? page->property("feed").value<mivo::HomeFeedViewModel*>() : nullptr;
    return feed != nullptr && feed->services() != nullptr;
  };
  if (!QTest::qWaitFor(found, 5000)) return nullptr;
  if (!QTest::qWaitFor([feed] { return agentReady(feed->services()->ask()); }, 10000)) return nullptr;
  return feed;
}

}  // namespace mivo_bench
