// In-memory stand-ins for the main window's ports, for tests and screenshots: each keeps what
// it was given and what was asked of it, and can be told to fail or to take a while. The
// fixture gives a library browser over the same saves the window's navigation, as the
// application does.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Library/LibraryActions.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/LibrarySaveSource.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/MainWindowPorts.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo::testing {

QCoro::Task<void> sleepFor(int ms);

class FakeAccount : public AccountPort {
 public:
  bool isAuthenticated() const override { return authenticated; }
  bool isLoading() const override { return loading; }
  std::optional<MainWindowUser> currentUser() const override { return user; }
  std::optional<QString> activeOwnerID() const override { return owner; }
  bool didStartInteractiveSignIn() const override { return interactive; }
  void signOutAndResetBackend() override;
  QCoro::Task<bool> checkAgeVerification() override;
  // Signs in `uid` (also the owner id) and tells the window.
  void signIn(const QString& uid, bool interactiveSignIn = false);
  void signOut();

  bool authenticated = false, loading = false, interactive = false, ageGateAnswer = false;
  std::optional<MainWindowUser> user;
  std::optional<QString> owner;
  int signOuts = 0, ageChecks = 0;
};

// Keeps the saves as the bookmark service does.
class FakeSaves : public SavesPort {
  Q_OBJECT
 public:
  const BookmarkRows& bookmarks() const override { return records; }
  int picksCount() const override { return picks; }
  void resetUnlessOwnedBy(const std::optional<QString>& owner) override {
    ++resets;
    keptFor = owner;
  }
  QCoro::Task<void> refreshBookmarks(int limit, bool force) override;
  QCoro::Task<void> fetchPicks() override;
  QCoro::Task<void> fetchPlans() override;
  QCoro::Task<void> deleteBookmark(QString id) override;
  QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) override;
  void setSaves(std::vector<Bookmark> list);

  BookmarkRows records;
  int picks = 0, resets = 0, refreshes = 0, forcedRefreshes = 0, pickFetches = 0, planFetches = 0;
  std::optional<QString> keptFor;  // the owner the last reset was told
  // Held refreshes wait until releaseRefreshes(), each with the error set when it began.
  bool holdRefreshes = false;
  void releaseRefreshes();
  int refreshesEnded = 0;  // the refreshes that returned or threw
  std::optional<QString> refreshError, picksError, plansError;
  QStringList deleteFailures, deleted;
  std::vector<Bookmark> remote;  // what refreshBookmarkDetail finds
 Q_SIGNALS:
  void refreshesReleased();
};

class FakeNotes : public NotesPort {
 public:
  const std::vector<Note>& notes() const override { return list; }
  bool isLoading() const override { return loading; }
  std::optional<QString> lastError() const override { return error; }
  void resetUnlessOwnedBy(const std::optional<QString>&) override { ++resets; }
  void showCached() override { ++cacheShows; }
  void refresh(bool) override { ++refreshes; }
  QCoro::Task<std::optional<QString>> openOrCreateDailyNote(QDate date) override;
  void setNotes(std::vector<Note> notes);

  std::vector<Note> list;
  bool loading = false;
  std::optional<QString> error, dailyNoteID;
  int resets = 0, refreshes = 0, cacheShows = 0;
};

class FakeCanvases : public CanvasesPort {
 public:
  QStringList canvasIds() const override { return ids; }
  void resetUnlessOwnedBy(const std::optional<QString>&) override { ++resets; }
  void showCached() override { ++cacheShows; }
  void refresh(bool) override { ++refreshes; }
  QStringList ids;
  int resets = 0, refreshes = 0, cacheShows = 0;
};

class FakeCollections : public CollectionsPort {
 public:
  const std::vector<MainWindowCollection>& collections() const override { return list; }
  bool isLoading() const override { return loading; }
  std::optional<QString> errorMessage() const override { return error; }
  void reset() override { ++resets; }
  void showCached() override { ++cacheShows; }
  QCoro::Task<void> refresh(std::optional<QString> ownerID, bool force) override;
  std::vector<MainWindowCollection> list;
  bool loading = false;
  std::optional<QString> error;
  int resets = 0, refreshes = 0, forcedRefreshes = 0, cacheShows = 0;
};

// Smart collections whose one rule is a category.
class FakeSmartCollections : public SmartCollectionsPort {
 public:
  const std::vector<SmartCollectionEntry>& collections() const override { return list; }
  std::vector<Bookmark> matchingBookmarks(const QString& id, const BookmarkRows& saves) const override;
  void setRules(std::vector<SmartCollectionEntry> collections, QHash<QString, QString> categoryRules);
  std::vector<SmartCollectionEntry> list;
  QHash<QString, QString> rules;
  mutable int evaluations = 0;
};

class FakeClipboard : public ClipboardPort {
 public:
  bool showSavePrompt() const override { return prompt; }
  std::optional<QString> lastCapturedURL() const override { return url; }
  void save() override { prompt = false; }
  void dismiss() override {
    prompt = false;
    url.reset();
  }
  bool prompt = false;
  std::optional<QString> url;
};

class FakeServices : public WindowServicesPort {
 public:
  QCoro::Task<QVariant> accountRecord() override;
  QCoro::Task<void> provisionAccount() override;
  QCoro::Task<void> recordCloudBackendMode() override;
  void applyBackendMode() override { ++backendModeApplications; }
  void openURL(const QUrl& url) override { opened.append(url); }
  void reportBookmarkOpened(const QString& id) override { reported.append(id); }
  void saveLink(const QString& url) override { savedLinks.append(url); }
  void importMarkdownNote(const QString& path) override { importedNotes.append(path); }

  QVariant record;
  bool recordFails = false;
  int recordDelayMs = 0;
  int accountRecordRequests = 0, provisions = 0, cloudRecords = 0, backendModeApplications = 0;
  QList<QUrl> opened;
  QStringList reported, savedLinks, importedNotes;
};

// The library's actions over the fakes: deletes and refreshes go to the saves, links to the
// services, toasts to the window's manager, linked notes to the window.
class FakeLibraryActions : public LibraryActions {
 public:
  FakeLibraryActions(FakeSaves& saves, FakeServices& services, ToastManager& toasts)
      : saves_(saves), services_(services), toasts_(toasts) {}
  QCoro::Task<void> refreshBookmarks(int limit, bool force) override;
  QCoro::Task<void> deleteBookmark(QString id) override;
  bool openLinkedNote(const Bookmark& save) override;
  std::optional<QString> noteTitle(const QString&) const override { return std::nullopt; }
  std::optional<QString> canvasTitle(const QString&) const override { return std::nullopt; }
  void openURL(const QUrl& url) override { services_.openURL(url); }
  void copyText(const QString& text) override { copied << text; }
  void showToast(ToastStyle style, const QString& message, std::chrono::milliseconds duration) override;
  void logError(const QString& message) override { logs << message; }

  MainWindowController* window = nullptr;
  QStringList copied, logs;

 private:
  FakeSaves& saves_;
  FakeServices& services_;
  ToastManager& toasts_;
};

Bookmark makeSave(const QString& id, const QString& title, const QString& url, const QString& category,
                  int minutesAgo);
Note makeNote(const QString& id, const QString& title, const QString& body, int minutesAgo);

// A controller over fakes, with settings in a temporary file.
struct WindowFixture {
  explicit WindowFixture(QStringList launchArguments = {});
  ~WindowFixture();
  void seedSmallLibrary();

  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<UserDefaults> defaults;
  FakeAccount account;
  FakeSaves saves;
  FakeNotes notes;
  FakeCanvases canvases;
  FakeCollections collections;
  FakeSmartCollections smart;
  FakeClipboard clipboard;
  FakeServices services;
  ToastManager toasts;
  MainWindowCommands commands;
  std::unique_ptr<MainWindowController> controller;
  InMemorySaveSource librarySource;
  std::unique_ptr<FakeLibraryActions> libraryActions;
  std::unique_ptr<LibraryBrowser> library;
};

}  // namespace mivo::testing
