// CacheSettings: the Cache section: clearing this computer's copies of library data (the cache
// database's saves, records and media addresses of the signed-in account, or of every account
// when nobody is signed in; the data services' in-memory caches; downloaded images and
// responses; the cached values in settings), then loading fresh data for the signed-in account.
// Nothing on the server goes and the queue of offline changes is not touched. One clearing at a
// time; the outcome is one line, `message`. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace mivo {

class BookmarkFeed;
class BookmarkSQLiteStore;
class CanvasService;
class ExternalComposition;
class MacCustomCollectionStore;
class MivoImageLoader;
class NoteService;
class UserDefaults;
class V2LibraryDataAPI;
class V2MediaReadURLResolver;

class CacheSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its Cache section")
  Q_PROPERTY(bool isClearing READ isClearing NOTIFY stateChanged)
  Q_PROPERTY(QString message READ message NOTIFY stateChanged)
  Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY stateChanged)

 public:
  struct Dependencies {
    std::function<std::optional<QString>()> owner;  // the signed-in account, read when a clearing starts
    std::function<bool()> selfHosted;
    BookmarkSQLiteStore& cache;
    V2LibraryDataAPI& libraryData;
    V2MediaReadURLResolver& mediaURLs;
    ExternalComposition& external;
    MacCustomCollectionStore& collections;
    MivoImageLoader& images;
    UserDefaults& defaults;
    // Empties the bookmark service's lists and cancels its loads: the service's reset, over all
    // of its parts.
    std::function<void()> resetSaves;
    // The feed that loads the saves again.
    BookmarkFeed& saves;
    NoteService& notes;
    CanvasService& canvases;
  };

  explicit CacheSettings(Dependencies deps, QObject* parent = nullptr);

  bool isClearing() const { return clearing_; }
  QString message() const { return message_; }
  bool messageIsError() const { return messageIsError_; }

  // Starts a clearing unless one runs; returns at once.
  Q_INVOKABLE void clearLocalCache();
  // The clearing itself; ends at once while another runs.
  QCoro::Task<void> clear();
  // A new page: no outcome line.
  void pageShown();

  // Removes the settings that only cache fetched values: a fixed list and the keys beginning
  // with "mac.library.v2." or "mac.reflect.".
  static void clearCachedDefaults(UserDefaults& defaults);

 Q_SIGNALS:
  void stateChanged();

 private:
  Dependencies deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool clearing_ = false;
  QString message_;
  bool messageIsError_ = false;
};

}  // namespace mivo
