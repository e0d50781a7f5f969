// Qt Quick Test of the add-item sheet (keys, scopes, the row cap) and the canvas list (search,
// one create per click burst), a canvas page's controls and the free-form editor (drawing,
// snapping drags, connecting, the selection rectangle, undo and redo, the text card editor) as
// the user drives them, over a canvas store on a recording stub server with notes and saves in
// memory (`Seed` in QML).
#include <QtQuickTest/quicktest.h>
#include <QQmlEngine>

#include "Canvas/CanvasService.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/WindowNavigation.hpp"
#include "Design/Theme.hpp"
#include "QuickFixtureSetup.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

class Seed : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* service READ service CONSTANT)

 public:
  Seed()
      : stub_([this](const RecordedRequest& request) {
          if (request.method == "POST") ++creates_;
          return ScriptedAnswer{request.method == "POST" ? 201 : 200, R"({"records":[]})"};
        }) {
    env_.useSelfHost(stub_.baseURL(), std::nullopt, kServerToken);
    for (int i = 0; i < 250; ++i) {
      Note n;
      n.firestoreId = QStringLiteral("n%1").arg(i);
      n.title = i == 0 ? QStringLiteral("Soup plan") : QStringLiteral("Bulk note %1").arg(i);
      n.body = i == 1 ? QStringLiteral("tomato SOUP on Sunday") : QString();
      if (i == 2) n.archivedAt = 1;
      notes_.push_back(n);
    }
    Bookmark soup;
    soup.firestoreId = QStringLiteral("b1");
    soup.type = QStringLiteral("link");
    soup.title = QStringLiteral("Tomato soup recipe");
    soup.category = QStringLiteral("Recipes");
    saves_.push_back(soup);
    service_ = std::make_unique<CanvasService>(CanvasService::Dependencies{
        dynamic_, *env_.client, cache_, nullptr, [this]() -> const std::vector<Note>& { return notes_; },
        [this]() -> const std::vector<Bookmark>& { return saves_; }, [] { return false; }, nullptr});
  }
  QObject* service() { return service_.get(); }
  Q_INVOKABLE int creates() const { return creates_; }
  // A canvas in the store's list, as a load would put it; returns its id.
  Q_INVOKABLE QString addCanvas(const QString& title) {
    MivoCanvas canvas;
    canvas.setStoredID(QStringLiteral("board-%1").arg(++boards_));
    canvas.title = title;
    canvas.connections = std::vector<CanvasConnection>{};
    canvas.updatedAt = boards_;
    service_->upsertLocal(canvas);
    return canvas.id();
  }
  void install(QQmlEngine& engine) {
    provideToQml(engine, theme_);
    provideToQml(engine, *service_);
    provideToQml(engine, navigation_);
  }

 private:
  Environment env_;
  FakeHttpServer stub_;
  V2DynamicAPI dynamic_{*env_.client};
  BookmarkSQLiteStore cache_{*env_.cores, env_.pool};
  Theme theme_{false};
  WindowNavigation navigation_;
  std::vector<Note> notes_;
  std::vector<Bookmark> saves_;
  std::unique_ptr<CanvasService> service_;
  int creates_ = 0;
  int boards_ = 0;
};

}  // namespace

using Setup = QuickFixtureSetup<Seed>;

QUICK_TEST_MAIN_WITH_SETUP(CanvasViewsQuickTest, Setup)
#include "CanvasViewsQuickTest.moc"
