// Qt Quick Test of the collection views as the user drives them, over the real store on a
// scripted stub (`Seed` in QML): the overview's search and tabs, the create sheet's rules and
// key, the collection page's selection.
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

#include "Collections/CollectionSaves.hpp"
#include "Collections/MacCustomCollectionStore.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/DataQml.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Data/WindowNavigation.hpp"
#include "Design/Theme.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Stands in for the saves service with no connection: it reports nothing as held in memory and
// fails each detail refresh, so the views are driven without a loaded save.
class NoSaves : public CollectionSaves {
 public:
  bool isInMemory(const QString&) const override { return false; }
  QCoro::Task<void> refreshDetail(QString) override {
    throw std::runtime_error("offline");
    // Not reached, but it makes the function a coroutine. Without it the exception would leave the
    // call itself instead of reaching whoever awaits the task.
    co_return;
  }
};

// Fills the text in without JSON escaping, so an argument holding a quote or backslash would break
// the reply.
QByteArray collection(const char* id, const char* name, const char* description) {
  return QStringLiteral(
             "{\"id\":\"%1\",\"name\":\"%2\",\"description\":\"%3\",\"kind\":\"manual\","
             "\"version\":1,\"itemCount\":2}")
      .arg(QLatin1String(id), QLatin1String(name), QLatin1String(description))
      .toUtf8();
}

}  // namespace

// Members are built in declaration order, and each may use only those above it: `dynamic` needs
// `env`, and `store` needs `dynamic` and `cache`. Keep that order when adding one.
class Seed : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList keys READ keys NOTIFY changed)
 public:
  Seed() {
    // The client has to point at the stub before the first refresh asks for the list.
    env.useSelfHost(server.baseURL(), std::nullopt, kServerToken);
    auto refresh = store.refresh(QStringLiteral("owner"), true);
  }
  QStringList keys() const { return keys_; }

  FakeHttpServer server{[this](const RecordedRequest& request) { return answer(request); }};
  Environment env;
  V2DynamicAPI dynamic{*env.client};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  MacCustomCollectionStore store{{dynamic, cache}};
  NoSaves saves;
  WindowNavigation navigation;
  Theme theme{false};
  MivoImageLoader images{*env.defaults, env.pool};
  V2MediaReadURLResolver mediaURLs{*env.client, cache};

 Q_SIGNALS:
  void changed();

 private:
  ScriptedAnswer answer(const RecordedRequest& request) {
    if (request.method == "POST") {
      // Recorded before the reply is chosen, so a failed create leaves its key in `keys` and QML
      // can compare it with the key of a retry.
      keys_ << QString::fromUtf8(request.header("Idempotency-Key"));
      Q_EMIT changed();
      // Matches anywhere in the body, so a collection named "Broken list" gets the 500.
      if (request.body.contains("Broken")) return {500, R"({"error":"boom","message":"Server is busy"})"};
      // The reply is fixed whatever name was sent, and the list below does not gain the new
      // collection.
      return {201, "{\"data\":{\"collection\":" + collection("new", "Picnic ideas", "") + "}}"};
    }
    // Must come before the fallback, which answers any other request with the list. The same two
    // members serve all three collections: one with a bookmark, one with a resource that has no
    // source bookmark.
    if (request.target.contains("/items")) {
      return {200,
              "{\"items\":[{\"id\":\"m1\",\"collectionId\":\"a\",\"position\":0,\"bookmark\":{\"id\":\"s1\","
              "\"title\":\"Tomato soup\",\"category\":\"Food\"}},{\"id\":\"m2\",\"collectionId\":\"a\","
              "\"position\":1,\"resource\":{\"id\":\"r1\",\"name\":\"Arrival\",\"type\":\"Movie\","
              "\"sourceBookmarkIds\":[]}}]}"};
    }
    return {200, "{\"collections\":[" + collection("a", "Weeknight dinners", "Quick recipes") + "," +
                     collection("b", "Films to watch", "Cinema") + "," + collection("c", "Reading", "Books") +
                     "]}"};
  }
  QStringList keys_;
};

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  // The style has to be chosen before any Qt Quick Controls QML is loaded.
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    // Qt Quick Test calls this for each QML test file, so a file starts with a new store and an
    // empty key list.
    seed_ = std::make_unique<Seed>();
    provideToQml(*engine, seed_->theme);
    installDataQml(*engine, seed_->images, seed_->mediaURLs);
    provideToQml(*engine, seed_->store);
    // The explicit type registers the object as the interface; deduction would give `NoSaves`.
    provideToQml<CollectionSaves>(*engine, seed_->saves);
    provideToQml(*engine, seed_->navigation);
    engine->rootContext()->setContextProperty(QStringLiteral("Seed"), seed_.get());
  }

  // Releases the server, store and caches while the application object still exists.
  void cleanupTestCase() { seed_.reset(); }

 private:
  std::unique_ptr<Seed> seed_;
};

QUICK_TEST_MAIN_WITH_SETUP(CollectionsQuickTest, Setup)
#include "CollectionsQuickTest.moc"
