// The desktop portal's Screenshot on a private session bus (run under dbus-run-session): a fake
// portal on its own connection answers on the request object, and the grabber reads its picture,
// or turns its refusal, cancellation or silence into the capture's errors; a grab under way ends
// with the grabber.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <optional>

#include "Capture/PortalScreenGrabber.hpp"
#include "Data/ServiceLifetime.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The request object a call made: it counts the closes the caller asks for.
class FakeRequest : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
 public:
  int closes = 0;
 public Q_SLOTS:
  void Close() { ++closes; }
};

class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
 public:
  explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
  uint response = 0;
  QString uri;
  bool answers = true;
  bool replies = true;  // false: the call itself is never answered
  QList<QVariantMap> calls;
  FakeRequest request;

 public Q_SLOTS:
  QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
    calls << options;
    QString sender = message.service().mid(1);
    sender.replace('.', '_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(sender, options.value("handle_token").toString());
    bus_.unregisterObject(requestPath_);
    requestPath_ = path;
    bus_.registerObject(path, &request, QDBusConnection::ExportAllSlots);
    if (!replies) message.setDelayedReply(true);
    if (answers)
      QTimer::singleShot(0, this, [this, path] {
        QDBusMessage signal = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
        signal << response << QVariantMap{{"uri", uri}};
        bus_.send(signal);
      });
    return QDBusObjectPath(path);
  }

 private:
  QDBusConnection bus_;
  QString requestPath_;
};

enum class PortalWait { call, answer };

}  // namespace

class PortalScreenshotTest : public QObject {
  Q_OBJECT
  QDBusConnection portalBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal");
  QDBusConnection appBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "app");
  FakePortal portal_{portalBus_};
  QTemporaryDir dir_;

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(portalBus_.isConnected() && appBus_.isConnected(), "no session bus: run under dbus-run-session");
    QVERIFY(!PortalScreenGrabber::isPresent(appBus_));
    QVERIFY(portalBus_.registerObject(PortalScreenGrabber::kPath, &portal_, QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus_.registerService(PortalScreenGrabber::kService));
    QVERIFY(PortalScreenGrabber::isPresent(appBus_));
  }

  void readsThePortalsPicture() {
    const QString picture = dir_.filePath("Screenshot from portal.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    portal_.response = 0;
    portal_.uri = QUrl::fromLocalFile(picture).toString();
    PortalScreenGrabber grabber(appBus_);
    const QImage screen = await(grabber.grab(false));
    QCOMPARE(screen.size(), QSize(40, 30));
    QCOMPARE(screen.pixelColor(5, 5), QColor(Qt::red));
    QVERIFY(QFileInfo::exists(picture));  // the portal's file stays the portal's
    // A window is chosen in the portal's dialog.
    await(grabber.grab(true));
    QCOMPARE(portal_.calls.size(), 2);
    QCOMPARE(portal_.calls[0].value("interactive").toBool(), false);
    QCOMPARE(portal_.calls[1].value("interactive").toBool(), true);
    QVERIFY(portal_.calls[0].value("handle_token") != portal_.calls[1].value("handle_token"));
  }

  void failures() {
    struct Case {
      const char* name;
      QString uri;
      QString text;
      uint response;
      bool answers;
    };
    const QString unreadable = QUrl::fromLocalFile(dir_.filePath("none.png")).toString();
    const Case cases[] = {
        {"refused",
         {},
         "Allow screen sharing for Mivo in the desktop's privacy settings, then try again.",
         2,
         true},
        {"cancelled", {}, "The screen could not be read: The screenshot was cancelled.", 1, true},
        {"no picture", {}, "The screen could not be read: The desktop portal gave no picture.", 0, true},
        {"unreadable picture", unreadable,
         "The screen could not be read: The desktop portal's picture could not be read.", 0, true},
        {"silent", {}, "The screen could not be read: The desktop portal did not answer.", 0, false},
    };
    for (const Case& c : cases) {
      portal_.response = c.response;
      portal_.uri = c.uri;
      portal_.answers = c.answers;
      PortalScreenGrabber grabber(appBus_, std::chrono::milliseconds(c.answers ? 60000 : 300));
      try {
        await(grabber.grab(false));
        QFAIL(c.name);
      } catch (const ScreenCaptureError& error) {
        QVERIFY2(error.userMessage() == c.text, qPrintable(QString(c.name) + ": " + error.userMessage()));
      }
    }
    portal_.answers = true;
  }

  // A grab under way ends with the grabber, as at the quit: its coroutine is resumed inside the
  // destruction, stopped (ServiceClosed) rather than failed, and a request the portal still
  // holds is closed, taking its dialog with it.
  void aGrabUnderWayEndsWithTheGrabber_data() {
    QTest::addColumn<PortalWait>("wait");
    QTest::newRow("the call unanswered") << PortalWait::call;
    QTest::newRow("the request unanswered") << PortalWait::answer;
  }

  void aGrabUnderWayEndsWithTheGrabber() {
    QFETCH(PortalWait, wait);
    portal_.calls.clear();
    portal_.request.closes = 0;
    portal_.replies = wait != PortalWait::call;
    portal_.answers = false;
    std::optional<PortalScreenGrabber> grabber(std::in_place, appBus_, std::chrono::minutes(10));
    int framesEnded = 0;
    QString outcome;
    QCoro::Task<void> waiting = [](PortalScreenGrabber& grabber, int& ended,
                                   QString& outcome) -> QCoro::Task<void> {
      const struct Guard {
        int& ended;
        ~Guard() { ++ended; }
      } guard{ended};
      try {
        (void)co_await grabber.grab(true);
        outcome = QStringLiteral("answered");
      } catch (const ServiceClosed&) {
        outcome = QStringLiteral("stopped");
      } catch (const ScreenCaptureError&) {
        outcome = QStringLiteral("failed");
      }
    }(*grabber, framesEnded, outcome);
    QTRY_COMPARE(portal_.calls.size(), 1);
    if (wait == PortalWait::answer) {
      // A round trip after the call's reply: once it is back, the reply is in, and delivered next.
      const QDBusMessage ping = appBus_.call(QDBusMessage::createMethodCall(
          PortalScreenGrabber::kService, PortalScreenGrabber::kPath, "org.freedesktop.DBus.Peer", "Ping"));
      QCOMPARE(ping.type(), QDBusMessage::ReplyMessage);
      QCoreApplication::processEvents();
    }
    QCOMPARE(framesEnded, 0);
    grabber.reset();
    QCOMPARE(framesEnded, 1);
    QVERIFY(waiting.isReady());
    QCOMPARE(outcome, QStringLiteral("stopped"));
    if (wait == PortalWait::answer) QTRY_COMPARE(portal_.request.closes, 1);
    portal_.replies = true;
    portal_.answers = true;
  }
};

QTEST_GUILESS_MAIN(PortalScreenshotTest)
#include "PortalScreenshotTest.moc"
