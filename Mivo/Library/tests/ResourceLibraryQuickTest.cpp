// Qt Quick Test of the smart-collection sheet, the category page's search and the Explore
// filter as the user drives them, over a real bookmark service on a real mivo-zuvaduv seeded
// with saves that carry categories, tags and resources; and of the resource rows' artwork,
// served by a local HTTP server.
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/DataQml.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Design/Theme.hpp"
#include "Library/ResourceLibraryServices.hpp"
#include "Library/SmartCollectionStore.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// A null subtitle leaves the key out of the map altogether, so a resource without one differs from
// a resource with an empty subtitle.
QVariantMap resource(const char* name, const char* type, const char* subtitle = nullptr) {
  QVariantMap entry{{"name", QString::fromUtf8(name)}, {"type", QString::fromUtf8(type)}};
  if (subtitle) entry.insert("subtitle", QString::fromUtf8(subtitle));
  return entry;
}

}  // namespace

// Holds the whole environment the QML tests run against, and is exposed to them as one object. The
// members are built top to bottom before the constructor body runs, and later ones take references
// to earlier ones (cache uses env, bookmarks uses cache, services uses bookmarks and store), so
// their declaration order must be kept. Destruction runs in reverse, which lets the users go
// before what they refer to.
class Seed : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool ready READ ready CONSTANT)
  Q_PROPERTY(QString posterURL READ posterURL CONSTANT)
 public:
  Seed() {
    // When the server does not start, no request is sent and ready_ stays false, so the QML side
    // can tell from the ready property that there is nothing to test against.
    if (!server.start()) {
      qWarning().noquote() << server.output();
      return;
    }
    env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    V2BookmarkAPI saves(*env.client);
    V2DynamicAPI dynamic(*env.client);
    struct Row {
      const char* url;
      const char* title;
      const char* category;
      QStringList tags;
      QVariantList resources;
    };
    const std::vector<Row> rows{
        {"https://example.com/lisbon", "Three days in Lisbon", "Travel", {"trip"}, {}},
        {"https://example.com/porto", "Porto on foot", "Travel", {"trip", "walk"}, {}},
        {"https://example.com/pasta", "Pasta al forno", "Food", {"dinner"}, {}},
        {"https://example.com/books",
         "Summer reading",
         "Books",
         {},
         {resource("The Overstory", "book", "Richard Powers"), resource("Dune", "book"),
          resource("Piranesi", "book", "Susanna Clarke")}},
        {"https://example.com/tech", "Chips explained", "Technology", {}, {}},
    };
    for (const Row& row : rows) {
      // Creation takes the URL, and its answer supplies the id that the patch path needs. The
      // title, category, tags and resources therefore go in a second request, and each request is
      // awaited before the next is sent.
      const QString id = await(saves.createBookmark(QString::fromLatin1(row.url), std::nullopt)).id;
      await(dynamic.patch(QStringLiteral("bookmarks/") + id,
                          QVariantMap{{"title", QString::fromUtf8(row.title)},
                                      {"category", QString::fromUtf8(row.category)},
                                      {"tags", row.tags},
                                      {"resources", row.resources}}));
    }
    await(bookmarks.feed().refreshBookmarks(10000, true));
    // Five rows must give five listed bookmarks. The value is settled inside the constructor,
    // before QML can read it, which is what makes CONSTANT correct for the property.
    ready_ = bookmarks.list().bookmarks().size() == rows.size();
  }
  bool ready() const { return ready_; }
  // A 600×900 poster, as film and book artwork hosts serve them.
  QString posterURL() const {
    // The path is there to make a plausible image address; the artwork handler ignores the request
    // and answers any path with the same poster.
    QUrl url(artwork.baseURL());
    url.setPath(QStringLiteral("/poster.png"));
    return url.toString();
  }
  // The rule values of the stored smart collections, "|" between collections, "," between rules.
  Q_INVOKABLE QString storedRuleValues() const {
    // Two collections with the rule values trip, walk and Food read as "trip,walk|Food". With no
    // collections the result is an empty string, and a single collection without rules reads the
    // same.
    QStringList collections;
    for (const SmartCollection& c : store.smartCollections()) {
      QStringList values;
      for (const FilterRule& rule : c.rules) values << rule.value;
      collections << values.join(',');
    }
    return collections.join('|');
  }

  ServerProcess server{kServerToken};
  Environment env;
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  // The owner of the bookmark parts the library takes.
  BookmarkService bookmarks{{*env.client, cache, nullptr, nullptr, nullptr}};
  // The file lives in the environment's own directory, so env has to be declared before the store.
  SmartCollectionStore store{env.dir.filePath(QStringLiteral("MivoSmartCollections.json"))};
  // Filled by the callback handed to services below, which records a URL instead of opening it. A
  // test can then check what would have been opened.
  QList<QUrl> opened;
  SavesDetailSource detail{bookmarks.list(), bookmarks.writes()};
  ResourceLibraryServices services{{bookmarks.list(), bookmarks.projections(), store, nullptr,
                                    [] { return std::optional<QString>(); },
                                    [this](const QUrl& url) { opened << url; }, &detail}};
  Theme theme{false};
  MivoImageLoader images{*env.defaults, env.pool};
  V2MediaReadURLResolver mediaURLs{*env.client, cache};
  // The PNG is drawn afresh for each request, in one flat colour at a 2:3 ratio.
  FakeHttpServer artwork{[](const RecordedRequest&) {
    QImage poster(600, 900, QImage::Format_RGB32);
    poster.fill(QColor(30, 90, 160));
    return ScriptedAnswer{200, pngBytes(poster), "image/png"};
  }};

 private:
  bool ready_ = false;
};

// Qt Quick Test finds these slots by name: applicationAvailable runs once the application object
// exists, qmlEngineAvailable when an engine is ready and before its QML loads, and cleanupTestCase
// after the tests have run.
class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    // Qt Quick Test gives each QML test file its own engine, so this slot can run more than once.
    // Each run builds a new Seed and then releases the previous one, so one file's collections do
    // not carry over to the next.
    seed_ = std::make_unique<Seed>();
    provideToQml(*engine, seed_->theme);
    installDataQml(*engine, seed_->images, seed_->mediaURLs);
    provideToQml(*engine, seed_->services);
    // The context property does not take ownership; seed_ keeps the object alive while the QML
    // uses it.
    engine->rootContext()->setContextProperty(QStringLiteral("Seed"), seed_.get());
  }

  // Requests are ended while the server and the client are still alive, ahead of the destruction
  // of seed_.
  void cleanupTestCase() { seed_->env.endRequests(); }

 private:
  std::unique_ptr<Seed> seed_;
};

QUICK_TEST_MAIN_WITH_SETUP(ResourceLibraryQuickTest, Setup)
#include "ResourceLibraryQuickTest.moc"
