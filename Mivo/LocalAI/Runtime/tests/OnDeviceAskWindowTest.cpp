// The on-device model in the application as main.cpp composes it, self-hosted against the real
// mivo-zuvaduv: with a tiny random model installed in the model folder and offline AI switched
// on, a question handed to the Ask chat is answered on the device, the text streamed into the
// conversation. Screenshot: <build>/screenshots/app-ask-ondevice.png.
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Ask/AskChatViewModel.hpp"
#include "Ask/AskServices.hpp"
#include "Ask/LocalEngines.hpp"
#include "InstalledTinyModel.hpp"
#include "LocalAI/Models/OfflineModelManager.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHostTestSupport.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

AskChatViewModel* chatIn(QQuickWindow* window) {
  QQuickItem* screen = findByType(window->contentItem(), "AskMivoFullView");
  return screen ? screen->property("chat").value<AskChatViewModel*>() : nullptr;
}

}  // namespace

class OnDeviceAskWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void askIsAnsweredOnTheDevice() {
    // The model folder lives under the data folder of this run.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("MIVO_ONDEVICE_THREADS", "1");
    TinyGGUFShape shape;
    shape.neverEnd = true;
    installTinyModel(OfflineModelManager::defaultRootDirectory(),
                     QStringLiteral("qwen35-2b-lora-v1-gguf-q4_k_m"), QStringLiteral("2026.1"), shape);

    ComposedProfile profile;
    profile.configure = [](UserDefaults& defaults) {
      selfhost::writeBool(defaults, QString::fromLatin1(OfflineModelManager::kEnabledKey), true);
    };
    RunningApp running(profile);
    QVERIFY(waitUntil([&] { return running.composition->selfHost().controller().isRunning(); }));
    // Nothing looks at the model's files before the launch steps.
    QVERIFY(!running.composition->ask().onDevice().isReady());

    running.load();  // runs the launch steps, as the application does once its window is loaded
    QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
    // The launch check of the model's files finds the installation.
    QTRY_VERIFY_WITH_TIMEOUT(running.composition->ask().onDevice().isReady(), 10000);
    MainWindowController& window = running.composition->window();
    window.askFromHome(QStringLiteral("Which of my saves talk about soup?"));
    QTRY_COMPARE(window.contentPlace(), QStringLiteral("askMivo"));
    QTRY_VERIFY(chatIn(running.window));
    AskChatViewModel* chat = chatIn(running.window);
    QTRY_COMPARE_WITH_TIMEOUT(chat->messages()->rowCount(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!chat->isThinking(), 60000);
    const AskChatMessage& answer = chat->messages()->messages().back();
    QVERIFY2(!answer.isError, qPrintable(answer.text));
    QVERIFY(!answer.text.trimmed().isEmpty());
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-ask-ondevice.png")));
  }
};

QTEST_MAIN(OnDeviceAskWindowTest)
#include "OnDeviceAskWindowTest.moc"
