// What the main window needs of the rest of the application, as small interfaces of its own:
// the signed-in account, the saves (the application's Bookmark records), notes, canvases, custom
// collections, the profile endpoints, the self-host controller and a few platform calls; the smart
// collections' port is the library's own (Library/SmartCollectionsPort.hpp). The composition root
// hands the real services in; tests hand in fakes. Every port lives on the main thread and is called there;
// the asynchronous ones resume there.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"
#include "Library/SmartCollectionsPort.hpp"

namespace mivo {

struct MainWindowUser {
  QString uid;
  std::optional<QString> displayName, email;
};

struct MainWindowCollection {
  QString id, name, icon;
  int itemCount = 0;
};

class AccountPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool isAuthenticated() const = 0;
  virtual bool isLoading() const = 0;
  virtual std::optional<MainWindowUser> currentUser() const = 0;
  virtual std::optional<QString> activeOwnerID() const = 0;
  virtual bool didStartInteractiveSignIn() const = 0;
  // The user signed in to the cloud identity service; none in self-host mode, where
  // `currentUser` stands for the local account.
  virtual std::optional<MainWindowUser> identityUser() const { return currentUser(); }
  // Signs out; in self-host mode also returns the backend choice to cloud and unchosen. Throws.
  virtual void signOutAndResetBackend() = 0;
  // True when the signed-in user must still pass the age gate. Never throws.
  virtual QCoro::Task<bool> checkAgeVerification() = 0;
 Q_SIGNALS:
  void changed();
};

class SavesPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual const BookmarkRows& bookmarks() const = 0;
  // How many saves the library holds: more than bookmarks() while a start lists only the newest
  // cached saves and reads the rest. Changes with bookmarksChanged.
  virtual qsizetype librarySize() const { return static_cast<qsizetype>(bookmarks().size()); }
  virtual int picksCount() const = 0;
  // Forgets the list and its loads, unless they are already `owner`'s.
  virtual void resetUnlessOwnedBy(const std::optional<QString>& owner) = 0;
  virtual QCoro::Task<void> refreshBookmarks(int limit, bool force) = 0;  // throws
  virtual QCoro::Task<void> fetchPicks() = 0;                             // throws
  virtual QCoro::Task<void> fetchPlans() = 0;                             // throws
  virtual QCoro::Task<void> deleteBookmark(QString id) = 0;               // throws
  virtual QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) = 0;    // throws
 Q_SIGNALS:
  void bookmarksChanged();
  void picksChanged();
};

class NotesPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual const std::vector<Note>& notes() const = 0;
  virtual bool isLoading() const = 0;
  virtual std::optional<QString> lastError() const = 0;
  // Empties the list and drops its loads, unless it is what the cache showed for `owner` while no
  // server answered.
  virtual void resetUnlessOwnedBy(const std::optional<QString>& owner) = 0;
  // While no server answers: the notes the cache holds, over an empty list, not refreshed.
  virtual void showCached() = 0;
  virtual void refresh(bool force) = 0;
  // Today's daily note, found or created; none on failure.
  virtual QCoro::Task<std::optional<QString>> openOrCreateDailyNote(QDate date) = 0;
 Q_SIGNALS:
  void changed();
};

class CanvasesPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QStringList canvasIds() const = 0;  // most recent first
  // The canvas's shown title; none for a canvas the port does not hold.
  virtual std::optional<QString> canvasTitle(const QString&) const { return std::nullopt; }
  // As NotesPort's.
  virtual void resetUnlessOwnedBy(const std::optional<QString>& owner) = 0;
  virtual void showCached() = 0;
  virtual void refresh(bool force) = 0;
 Q_SIGNALS:
  void changed();
};

class CollectionsPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual const std::vector<MainWindowCollection>& collections() const = 0;
  virtual bool isLoading() const = 0;
  virtual std::optional<QString> errorMessage() const = 0;
  virtual void reset() = 0;
  // As NotesPort's: while no server answers, the collections the cache holds, not refreshed.
  virtual void showCached() = 0;
  virtual QCoro::Task<void> refresh(std::optional<QString> ownerID, bool force) = 0;  // never throws
 Q_SIGNALS:
  void changed();
};

class ClipboardPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool showSavePrompt() const = 0;
  virtual std::optional<QString> lastCapturedURL() const = 0;
  // The prompt's actions: Save hides it and saves the link; dismiss hides it and forgets the link.
  virtual void save() = 0;
  virtual void dismiss() = 0;
 Q_SIGNALS:
  void changed();
};

// Calls that return nothing to the window's state.
class WindowServicesPort {
 public:
  virtual ~WindowServicesPort() = default;
  // GET "users/me": the account record (the answer's "data" object when it has one). Throws.
  virtual QCoro::Task<QVariant> accountRecord() = 0;
  virtual QCoro::Task<void> provisionAccount() = 0;        // never throws
  virtual QCoro::Task<void> recordCloudBackendMode() = 0;  // never throws
  // Drops the cached core client and starts or stops the self-host server for the stored mode.
  virtual void applyBackendMode() = 0;
  virtual void openURL(const QUrl& url) = 0;
  virtual void reportBookmarkOpened(const QString& id) = 0;
  // Saves a dropped link; a refusal or failure is told.
  virtual void saveLink(const QString& url) = 0;
  virtual void importMarkdownNote(const QString& localPath) = 0;
};

}  // namespace mivo
