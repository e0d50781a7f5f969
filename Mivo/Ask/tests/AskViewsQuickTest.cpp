// Qt Quick Test of the Ask chat as the user drives it, over a real mivo-zuvaduv whose Ask talks
// to a stub model (`Fixture` in QML): the composer's keys, a follow-up chip, copying an answer,
// the history sheet; screenshots of a chat with sources and of poster cards.
#include <QtQuickTest/quicktest.h>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

#include "Ask/AskServices.hpp"
#include "Ask/LocalEngines.hpp"
#include "Ask/tests/LocalEngineStandIns.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/DataQml.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Data/WindowNavigation.hpp"
#include "Design/Theme.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The server is started with this value and the client environment is given the same one, so the
// two have to stay equal.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Tells the server's two kinds of request apart by a phrase in the body: the one with the phrase
// gets an empty list, the others get the answer. If the server's wording changes, both get the
// answer.
ScriptedAnswer modelAnswer(const RecordedRequest& request) {
  const bool writeBack = request.body.contains("You extract durable");
  const std::string content =
      writeBack ? "[]"
                : "{\"answer\":\"## Soup\\nYour **tomato soup** save is the one.\\n- simmer "
                  "`20 min`\\n- <b>not bold</b>\",\"chips\":[{\"label\":\"More soups?\"}]}";
  // The content is itself JSON, carried as a string inside the reply. The extra pair of braces
  // makes "choices" an array holding one object.
  const nlohmann::json body{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}},
                            {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
  return {200, QByteArray::fromStdString(body.dump())};
}

}  // namespace

class AskFixture : public QObject {
  Q_OBJECT
 public:
  // The order matters: the stub model is already listening, so its address can go into the
  // server's arguments before the start; the server's address and fingerprint are read after it;
  // the save is awaited so that it exists before a question is asked.
  AskFixture() {
    server.extraArguments = {QStringLiteral("--ai-endpoint"),
                             model.baseURL().replace(QLatin1String("/v2"), "/v1")};
    if (!server.start()) qFatal("%s", qPrintable(server.output()));
    env.useSelfHost(server.baseURL(), server.fingerprint(), kToken);
    await(bookmarks.createBookmark(QStringLiteral("https://example.com/recipes/tomato-soup")));
  }
  void install(QQmlEngine& engine) {
    provideToQml(engine, theme);
    provideToQml(engine, services);
    provideToQml(engine, navigation);
    installDataQml(engine, images, mediaURLs);
  }
  Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
  Q_INVOKABLE QString screenshotPath(const QString& name) const {
    QDir dir(QStringLiteral(MIVO_BUILD_DIR "/screenshots"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
  }

  // Members are built in this order and destroyed in reverse. Later ones hold references to
  // earlier ones, such as the services to the bookmarks and the environment, so moving a line can
  // leave a reference to something not yet built.
  FakeHttpServer model{modelAnswer};
  ServerProcess server{kToken};
  Environment env;
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  BookmarkService bookmarks{{*env.client, cache, nullptr, nullptr, nullptr}};
  UndetectedLocalCLIService agents{*env.defaults};
  AbsentOnDeviceModel onDevice;
  // The backend's Ask answers here although the requests reach the local server.
  AskServices services{{bookmarks.asks(), bookmarks.searches(), bookmarks.list(), *env.defaults,
                        env.context(), agents, onDevice, [] { return false; }}};
  Theme theme{false};
  WindowNavigation navigation;
  MivoImageLoader images{*env.defaults, env.pool};
  V2MediaReadURLResolver mediaURLs{*env.client, cache};
};

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    // Qt Quick Test makes a new engine for each QML test file, so each file gets a fresh fixture
    // with its own server and data.
    fixture_ = std::make_unique<AskFixture>();
    fixture_->install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("Fixture"), fixture_.get());
  }
  // Frees the fixture while the application object still exists; left to the destructor of this
  // object, it would go after it.
  void cleanupTestCase() { fixture_.reset(); }

 private:
  std::unique_ptr<AskFixture> fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(AskViewsQuickTest, Setup)
#include "AskViewsQuickTest.moc"
