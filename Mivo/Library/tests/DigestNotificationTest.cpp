// The weekly digest as a launch posts it: the composition's launch step on a Monday, before the
// saves are loaded, over a real mivo-zuvaduv and the desktop's notification service (dunst on a
// private session bus, see with_notification_daemon.sh). The notification reaches the daemon
// once the first load of the saves ended, and "lastDigestDate" is written then.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

#include "Bookmarks/BookmarkService.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Library/DigestService.hpp"
#include "Library/LibraryComposition.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/NotificationCenter.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

bool daemonRunning() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
}

// The (summary, body) pairs the daemon took: it closes every shown one and reads its history.
QList<QPair<QString, QString>> daemonHistory() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.call(QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.dunstproject.cmd0"),
                                          QStringLiteral("NotificationCloseAll")));
  const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("NotificationListHistory")));
  QList<QPair<QString, QString>> shown;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return shown;
  const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QVariantMap entry;
    list >> entry;
    auto text = [&entry](const char* key) {
      const QVariant value = entry.value(QString::fromLatin1(key));
      return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toString()
                                              : value.toString();
    };
    shown.append({text("summary"), text("body")});
  }
  list.endArray();
  return shown;
}

// The present moment moved to the next Monday (today when it is one): the saves made now lie
// within its seven days.
QDateTime comingMonday() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.addDays((Qt::Monday - now.date().dayOfWeek() + 7) % 7);
}

}  // namespace

class DigestNotificationTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(QTest::qWaitFor(daemonRunning, 60000), "no notification daemon on the bus");
  }

  void mondayLaunchPostsOnceSavesLoad() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Environment env;
    env.useSelfHost(server.baseURL(), server.fingerprint(), kServerToken);
    V2BookmarkAPI saves(*env.client);
    V2DynamicAPI dynamic(*env.client);
    const std::pair<const char*, const char*> rows[] = {
        {"https://example.com/a", "Recipes"},
        {"https://example.com/b", "Recipes"},
        {"https://example.com/c", "Travel"},
        {"https://example.com/d", "Music"},
    };
    for (const auto& [url, category] : rows) {
      const QString id = await(saves.createBookmark(QString::fromLatin1(url), std::nullopt)).id;
      await(dynamic.patch(QStringLiteral("bookmarks/") + id,
                          QVariantMap{{"category", QString::fromLatin1(category)}}));
    }

    BookmarkSQLiteStore cache{*env.cores, env.pool};
    BookmarkService bookmarks{{*env.client, cache, nullptr, nullptr, nullptr}};
    DBusNotificationCenter center;
    AppLifecycle lifecycle;
    QDateTime monday = comingMonday();
    LibraryComposition library({*env.client, cache, *env.defaults, bookmarks.list(), bookmarks.projections(),
                                bookmarks.writes(), center, lifecycle,
                                [] { return std::optional<QString>(); }, [](const QUrl&) {},
                                env.dir.filePath(QStringLiteral("smart.json")), [monday] { return monday; }});
    QSignalSpy finished(&library.digest(), &DigestService::finished);

    // The launch runs its steps before any save is loaded.
    lifecycle.finishLaunching();
    QCoreApplication::processEvents();
    QVERIFY(finished.isEmpty());
    await(bookmarks.feed().refreshBookmarks(100, true));
    QCOMPARE(bookmarks.list().bookmarks().size(), 4u);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.front().front().toBool(), true);
    const auto last = env.defaults->string(QString::fromLatin1(DigestService::lastDigestKey));
    QVERIFY(last && QDateTime::fromString(*last, Qt::ISODateWithMs).isValid());
    const auto shown = daemonHistory();
    QVERIFY2(
        shown.contains(
            {QStringLiteral("Mivo Weekly Digest"),
             QStringLiteral("You saved 4 items this week. Top: Recipes (2), Travel (1), Music (1)")}) ||
            shown.contains(
                {QStringLiteral("Mivo Weekly Digest"),
                 QStringLiteral("You saved 4 items this week. Top: Recipes (2), Music (1), Travel (1)")}),
        qPrintable(QStringLiteral("%1 shown").arg(shown.size())));

    // A second launch the same Monday posts nothing.
    finished.clear();
    library.digest().checkAndSendDigest();
    await(bookmarks.feed().refreshBookmarks(100, true));
    QCoreApplication::processEvents();
    QVERIFY(finished.isEmpty());
    QVERIFY(daemonHistory().size() == shown.size());
  }
};

QTEST_GUILESS_MAIN(DigestNotificationTest)
#include "DigestNotificationTest.moc"
