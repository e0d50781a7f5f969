// Qt Quick Test of the tray popover's views over the real capture service with a scripted library
// (`Seed` in QML): the two faces, drops and chosen files, the status row while saving and after,
// the voice-memo button over a scripted recorder, the footer's actions.
#include <QtQuickTest/quicktest.h>
#include <qcoro/qcorosignal.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QThreadPool>

#include "Capture/CaptureService.hpp"
#include "Capture/MenuBarPopover.hpp"
#include "Capture/MenuBarPorts.hpp"
#include "Data/QmlInstance.hpp"
#include "Design/Theme.hpp"
#include "Platform/UserDefaults.hpp"

using namespace mivo;

namespace {

// A recorder whose memo is a small file handed to the capture service when it stops.
class ScriptedRecorder : public MenuBarVoiceMemos {
 public:
  ScriptedRecorder(CaptureService& capture, QString memoPath)
      : capture_(capture), memoPath_(std::move(memoPath)) {}
  bool isRecording() const override { return recording_; }
  std::optional<QString> errorMessage() const override { return error_; }
  double elapsedSeconds() const override { return elapsed_; }
  QCoro::Task<void> startRecording() override {
    error_.reset();
    recording_ = true;
    elapsed_ = 0;
    changed_();
    co_return;
  }
  QCoro::Task<void> stopAndSave() override {
    recording_ = false;
    // Announced before the capture begins, so the popover already sees an idle recorder while the
    // memo is being saved.
    changed_();
    QList<QUrl> memo{QUrl::fromLocalFile(memoPath_)};
    co_await capture_.capture(std::move(memo));
  }
  void setObserver(std::function<void()> changed) override { changed_ = std::move(changed); }

  void setElapsed(double seconds) {
    elapsed_ = seconds;
    changed_();
  }
  // QML passes a plain string, so an empty one clears the error: setError("") makes errorMessage()
  // return nullopt.
  void setError(const QString& error) {
    error_ = error.isEmpty() ? std::nullopt : std::optional<QString>(error);
    changed_();
  }

 private:
  CaptureService& capture_;
  QString memoPath_;
  bool recording_ = false;
  std::optional<QString> error_;
  double elapsed_ = 0;
  // A lambda that does nothing, since calling an empty std::function throws; the setters may then
  // run before an observer is set.
  std::function<void()> changed_ = [] {};
};

}  // namespace

// The object QML sees as `Seed`. It answers the popover's questions from plain fields, and lists
// what the library accepted in `saved` and which actions the popover asked for in `calls`.
class Seed : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool signedIn MEMBER signedIn NOTIFY changed)
  Q_PROPERTY(QString authError MEMBER authError NOTIFY changed)
  Q_PROPERTY(bool holdSaves MEMBER holdSaves NOTIFY changed)
  Q_PROPERTY(QStringList chosen MEMBER chosen NOTIFY changed)
  Q_PROPERTY(QStringList saved MEMBER saved NOTIFY changed)
  Q_PROPERTY(QStringList calls MEMBER calls NOTIFY changed)

 public:
  Seed() {
    QFile memo(dir.filePath(QStringLiteral("memo.m4a")));
    if (memo.open(QIODevice::WriteOnly)) memo.write("memo");
  }

  // Resumes the saves waiting now. While holdSaves stays true, a save begun later waits for the
  // next release.
  Q_INVOKABLE void release() { Q_EMIT released(); }
  // The popover reads the flag through a closure and is told of the change by accountChanged();
  // assigning the property from QML emits only `changed`.
  Q_INVOKABLE void setSignedIn(bool on) {
    signedIn = on;
    Q_EMIT changed();
    popover.accountChanged();
  }
  Q_INVOKABLE void setRecorderElapsed(double seconds) { recorder.setElapsed(seconds); }
  Q_INVOKABLE void setRecorderError(const QString& error) { recorder.setError(error); }
  Q_INVOKABLE QString fileURL(const QString& name) const {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::WriteOnly)) file.write("contents");
    return QUrl::fromLocalFile(file.fileName()).toString();
  }
  // Leaves signedIn, authError, holdSaves and chosen alone; a test that changed them has to set
  // them back.
  Q_INVOKABLE void reset() {
    saved.clear();
    calls.clear();
    capture.setMessage(std::nullopt, false);
    Q_EMIT changed();
  }

  bool signedIn = true;
  QString authError;
  bool holdSaves = false;
  QStringList chosen;
  QStringList saved;
  QStringList calls;

  // Members are initialised in declaration order and destroyed in reverse: defaults, capture and
  // recorder take paths from dir, recorder refers to capture, and popover refers to both. Moving
  // dir below them would use it before it is constructed.
  QTemporaryDir dir;
  QThreadPool pool;
  UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
  Theme theme{false};
  CaptureService capture{
      CaptureService::Dependencies{[this](QString url) { return save(std::move(url)); },
                                   [this](const QByteArray&, QString name, const QString&,
                                          std::optional<qint64>) { return save(std::move(name)); },
                                   {},
                                   pool,
                                   defaults,
                                   dir.path()}};
  ScriptedRecorder recorder{capture, dir.filePath(QStringLiteral("memo.m4a"))};
  MenuBarPopover popover{MenuBarPopover::Dependencies{
      capture, [this] { return signedIn; }, [this] { return authError; },
      [this] { record(QStringLiteral("signIn")); },
      [this] {
        QList<QUrl> urls;
        for (const QString& url : chosen) urls << QUrl(url);
        return urls;
      },
      [this] { record(QStringLiteral("openWindow")); }, [this] { record(QStringLiteral("openSettings")); },
      [this] { record(QStringLiteral("quit")); }, &recorder, nullptr, nullptr, nullptr}};

 Q_SIGNALS:
  void changed();
  void released();

 private:
  void record(const QString& call) {
    calls << call;
    Q_EMIT changed();
  }
  // A held save waits first; then text containing "refused" throws into whoever awaits the task,
  // and only the rest reaches `saved`. So "refused.txt" leaves `saved` unchanged. `what` is taken
  // by value because the coroutine may outlive the caller's string.
  QCoro::Task<QString> save(QString what) {
    if (holdSaves) co_await qCoro(this, &Seed::released);
    if (what.contains(QLatin1String("refused"))) throw std::runtime_error("The library refused it.");
    saved << what;
    Q_EMIT changed();
    co_return QStringLiteral("id");
  }
};

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  // The controls style has to be chosen before QML loads any Qt Quick Controls.
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    seed_ = std::make_unique<Seed>();
    provideToQml(*engine, seed_->theme);
    provideToQml(*engine, seed_->popover);
    // A context property does not take ownership, so seed_ has to stay alive while the QML uses
    // it.
    engine->rootContext()->setContextProperty(QStringLiteral("Seed"), seed_.get());
  }

  // Setup outlives the application object that the test runner creates, so the Seed with its
  // QObjects is destroyed here, while that application still exists.
  void cleanupTestCase() { seed_.reset(); }

 private:
  std::unique_ptr<Seed> seed_;
};

QUICK_TEST_MAIN_WITH_SETUP(MenuBarQuickTest, Setup)
#include "MenuBarQuickTest.moc"
