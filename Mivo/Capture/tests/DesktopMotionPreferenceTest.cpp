// The desktop's reduce-motion wish through a fake settings portal on a private session bus (run
// under dbus-run-session): read at start, followed on change, other keys and no portal ignored.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include "Capture/DesktopMotionPreference.hpp"
#include "TestSupport.hpp"

using namespace mivo;

namespace {

class FakeSettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  QVariant animations = false;
  QStringList reads;

 public Q_SLOTS:
  QDBusVariant Read(const QString& group, const QString& key) {
    reads << group + QLatin1Char(' ') + key;
    // The portal's Read wraps the value in a second variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
  }
};

}  // namespace

class DesktopMotionPreferenceTest : public QObject {
  Q_OBJECT
  QDBusConnection portalBus_ =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
  QDBusConnection appBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("app"));
  FakeSettingsPortal portal_;

  void changeSetting(const QString& key, bool value) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.gnome.desktop.interface") << key
           << QVariant::fromValue(QDBusVariant(value));
    portalBus_.send(signal);
  }
  // Sends the change until it has arrived: the listener's match rule reaches the bus on its own
  // time, and a change that says what was said before is not reported again.
  bool changedTo(bool animations, const QList<bool>& reduce) {
    changeSetting(QStringLiteral("enable-animations"), animations);
    return !reduce.isEmpty() && reduce.last() == !animations;
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(portalBus_.isConnected(), "run under dbus-run-session");
    QVERIFY(portalBus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal_,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }

  void followsTheDesktopsAnimationSetting() {
    QList<bool> reduce;
    DesktopMotionPreference preference(appBus_, [&reduce](bool on) { reduce << on; });
    QTRY_COMPARE(reduce, QList<bool>{true});  // animations off: reduce motion
    QCOMPARE(portal_.reads, QStringList{QStringLiteral("org.gnome.desktop.interface enable-animations")});
    QTRY_VERIFY(changedTo(true, reduce));
    QCOMPARE(reduce, (QList<bool>{true, false}));
    changeSetting(QStringLiteral("gtk-theme"), false);  // another key says nothing
    QTest::qWait(200);                                  // a span in which the signal would have been heard
    QCOMPARE(reduce, (QList<bool>{true, false}));
    QTRY_VERIFY(changedTo(false, reduce));
    QCOMPARE(reduce, (QList<bool>{true, false, true}));
  }

  void noPortalReportsNothing() {
    QVERIFY(portalBus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")));
    QList<bool> reduce;
    DesktopMotionPreference preference(appBus_, [&reduce](bool on) { reduce << on; });
    QTest::qWait(300);  // a span in which the bus's refusal is answered
    QVERIFY(reduce.isEmpty());
    QVERIFY(portalBus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }
};

QTEST_GUILESS_MAIN(DesktopMotionPreferenceTest)
#include "DesktopMotionPreferenceTest.moc"
