// The home page's and the command palette's services over seeded data: a self-host backend that
// cannot be reached (every request fails at once), saves seeded through the local cache, notes
// through the notes service's local copy, a scripted on-device model and command-line agent, the
// toasts, a navigation that records where it was asked to go, and a map generator that maps
// every query but "nothing" (nothing matched) and "broken" (the run failed). Main thread.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "Ask/AskServices.hpp"
#include "Ask/LocalEngines.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Design/Theme.hpp"
#include "Home/HomeServices.hpp"
#include "Home/SpeechRecognizer.hpp"
#include "Notes/NotesServices.hpp"
#include "Platform/SearchIndex.hpp"
#include "TestSupport.hpp"

class QQmlEngine;

namespace mivo::testing {

// A scripted on-device model: not ready with a reason, or the partial texts then the answer (or
// a failure).
class ScriptedOnDevice : public OnDeviceModel {
 public:
  bool ready = true;
  std::optional<QString> reason;
  QStringList partials;
  QString final = QStringLiteral("Final answer");
  bool fails = false;
  QString prompt;
  std::function<void()> afterPartial;
  bool isReady() const override { return ready; }
  std::optional<QString> unavailableReason() const override { return reason; }
  QCoro::Task<QString> answer(QString text, std::function<void(const QString&)> partial,
                              std::stop_token) override;
};

// A scripted agent: hands its pieces over one by one (each after a turn of the event loop), then
// ends or fails.
class ScriptedAgent : public LocalCLIService {
 public:
  using LocalCLIService::LocalCLIService;
  QStringList pieces;
  bool fails = false;
  LocalCLIRun lastRun;
  QFile::Permissions folderPermissions;
  bool folderWasEmpty = false;
  std::function<void()> afterPiece;
  std::optional<LocalCLIStatus> status(const QString& id) const override {
    return LocalCLIStatus{id, true, {}};
  }
  void refresh() override {}
  QCoro::Task<void> runStreaming(LocalCLIRun run, std::function<void(const QString&)> piece) override;
};

// A scripted recogniser: permissions and availability as set; each permission answer after a
// turn of the event loop; `start` throws `startError` when set; the test says what was heard.
class ScriptedSpeech : public SpeechRecognizer {
 public:
  bool speechAllowed = true, microphone = true, available = true;
  std::optional<QString> startError;
  int speechRequests = 0, microphoneRequests = 0, starts = 0, stops = 0;
  bool running = false;
  QCoro::Task<bool> requestSpeechPermission() override;
  QCoro::Task<bool> requestMicrophonePermission() override;
  bool isAvailable() const override { return available; }
  void start() override;
  void stop() override;
  void hear(const QString& transcript, bool isFinal = false) { Q_EMIT result(transcript, isFinal); }
  void fail() { Q_EMIT failed(QStringLiteral("recognition failed")); }
};

class HomeFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList visited READ visitedList NOTIFY visitedChanged)
 public:
  explicit HomeFixture(bool selfHosted = false);
  ~HomeFixture() override;
  void install(QQmlEngine& engine);
  // Publishes `saves` through the cache warm-up, in this order.
  void seedSaves(std::vector<Bookmark> saves);
  Q_INVOKABLE void seedLibrary();
  // The scripted recogniser heard `transcript`.
  Q_INVOKABLE void hear(const QString& transcript, bool isFinal) { speech.hear(transcript, isFinal); }
  Q_INVOKABLE bool speechRunning() const { return speech.running; }
  QStringList visitedList() const { return visited; }

  bool selfHosted;
  Environment env;
  V2DynamicAPI dynamic{*env.client};
  V2ProfileDataAPI profile{dynamic, *env.client};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  RecordingSearchIndex index;
  Theme theme{false};
  MivoImageLoader images{*env.defaults, env.pool};
  V2MediaReadURLResolver mediaURLs{*env.client, cache};
  ToastManager toasts;
  ScriptedOnDevice onDevice;
  ScriptedAgent agent{*env.defaults};
  ScriptedSpeech speech;
  // The owner of the bookmark parts Ask and the home page take.
  std::unique_ptr<BookmarkService> bookmarks;
  std::unique_ptr<NotesServices> notes;
  std::unique_ptr<AskServices> ask;
  std::unique_ptr<HomeServices> home;
  // "save:<id>", "note:<id>", "today", "ask:<question>", in order.
  QStringList visited;

 Q_SIGNALS:
  void visitedChanged();
};

// A save of the fixtures.
Bookmark makeSave(const QString& id, const QString& title, double createdAt,
                  const QString& type = QStringLiteral("link"));

}  // namespace mivo::testing
