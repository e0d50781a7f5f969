// The search provider on a private session bus (run under dbus-run-session): the shell's calls,
// made from another bus connection, read the desktop search index and open what is chosen.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QTemporaryDir>
#include <QTest>

#include "Capture/DesktopSearchIndex.hpp"
#include "Capture/GnomeSearchProvider.hpp"

using namespace mivo;

namespace {

// The values are matched to the item's fields by position, so their order has to follow the
// declaration of SearchableItem. The title's words also appear in the "about " text, and an item
// made without a thumbnail carries an empty string there.
SearchableItem itemOf(const QString& id, const QString& title, const QString& thumbnail = {}) {
  return SearchableItem{id,
                        QStringLiteral("d"),
                        QStringLiteral("url"),
                        title,
                        QStringLiteral("about ") + title,
                        {},
                        QStringLiteral("Mivo"),
                        0,
                        0,
                        {},
                        thumbnail};
}

}  // namespace

class GnomeSearchProviderTest : public QObject {
  Q_OBJECT

  QDBusConnection client_ =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("shell"));

  // Sends over client_ and spins the event loop until the reply is in. A blocking call would stall
  // the thread that also has to answer it. On timeout the returned message is a default one, whose
  // type is InvalidMessage, so a check for ReplyMessage fails.
  QDBusMessage call(const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(GnomeSearchProvider::kBusName),
                                       QString::fromLatin1(GnomeSearchProvider::kObjectPath),
                                       QStringLiteral("org.gnome.Shell.SearchProvider2"), method);
    message.setArguments(arguments);
    QDBusPendingCall pending = client_.asyncCall(message, 20000);
    // This process answers too: the reply comes while the event loop runs.
    const bool finished = QTest::qWaitFor([&pending] { return pending.isFinished(); }, 20000);
    return finished ? pending.reply() : QDBusMessage();
  }

 private Q_SLOTS:
  void shellCallsReadTheIndexAndOpenResults() {
    QVERIFY2(client_.isConnected(), "no session bus: run under dbus-run-session");
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.jpg"));
    QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(picture, "JPEG"));
    // Declared after dir, so the index is destroyed before the folder holding its database is
    // removed.
    DesktopSearchIndex index(dir.filePath(QStringLiteral("index.sqlite")));
    index.addOrReplace({itemOf(QStringLiteral("bookmark:1"), QStringLiteral("Pasta night"), picture),
                        itemOf(QStringLiteral("bookmark:2"), QStringLiteral("Pasta machines")),
                        itemOf(QStringLiteral("note:3"), QStringLiteral("Tea notes"))});
    QStringList opened;
    int activations = 0;
    // Both callbacks capture locals by reference, so opened and activations are declared before
    // the provider and outlive it.
    GnomeSearchProvider provider(
        index, [&opened](const QString& id) { opened << id; }, [&activations] { ++activations; });
    QVERIFY(provider.registerOnSessionBus());
    // The name is held: a second provider is refused.
    GnomeSearchProvider second(index, {}, {});
    QVERIFY(!second.registerOnSessionBus());

    struct Search {
      QStringList terms;
      QStringList found;
    };
    // Every term has to match, and the start of a word is enough: "pasta" finds two items, and
    // adding "nig" leaves only "Pasta night". Terms made of query punctuation give an ordinary
    // empty reply, not a D-Bus error.
    for (const Search& search :
         {Search{{"pasta"}, {"bookmark:1", "bookmark:2"}}, Search{{"pasta", "nig"}, {"bookmark:1"}},
          Search{{"tea"}, {"note:3"}}, Search{{"\"*"}, {}}, Search{{"coffee"}, {}}}) {
      const QDBusMessage reply = call(QStringLiteral("GetInitialResultSet"), {search.terms});
      QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
      QStringList found = reply.arguments().value(0).toStringList();
      // Sorted because the order of the results is not part of what is checked.
      found.sort();
      QVERIFY2(found == search.found, qPrintable(search.terms.join(u' ')));
    }
    // Only ids passed in can come back: "note:3" drops out for not matching, and "bookmark:1"
    // stays out although it matches.
    const QDBusMessage narrowed = call(QStringLiteral("GetSubsearchResultSet"),
                                       {QStringList{"bookmark:2", "note:3"}, QStringList{"pasta"}});
    QCOMPARE(narrowed.arguments().value(0).toStringList(), QStringList{"bookmark:2"});

    const QDBusMessage metas =
        call(QStringLiteral("GetResultMetas"), {QStringList{"bookmark:1", "gone", "note:3"}});
    QCOMPARE(metas.type(), QDBusMessage::ReplyMessage);
    const auto list = qdbus_cast<SearchResultMetas>(metas.arguments().value(0).value<QDBusArgument>());
    // The unknown id "gone" gets no entry, so three ids give two maps.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].value(QStringLiteral("id")).toString(), QStringLiteral("bookmark:1"));
    QCOMPARE(list[0].value(QStringLiteral("name")).toString(), QStringLiteral("Pasta night"));
    QCOMPARE(list[0].value(QStringLiteral("gicon")).toString(), picture);
    // Without a thumbnail the key is absent, not present with an empty value.
    QVERIFY(!list[1].contains(QStringLiteral("gicon")));

    // The last argument is written 0u because the interface takes an unsigned integer there, and a
    // plain 0 would travel as a signed one. Since call() waits for the reply, opened can be
    // compared straight afterwards.
    call(QStringLiteral("ActivateResult"), {QStringLiteral("note:3"), QStringList{"tea"}, 0u});
    // An id the index does not hold is answered without opening anything, so opened still has one
    // entry.
    call(QStringLiteral("ActivateResult"), {QStringLiteral("bookmark:404"), QStringList{}, 0u});
    QCOMPARE(opened, QStringList{"note:3"});
    call(QStringLiteral("LaunchSearch"), {QStringList{"pasta"}, 0u});
    QCOMPARE(activations, 1);
  }
};

QTEST_GUILESS_MAIN(GnomeSearchProviderTest)
#include "GnomeSearchProviderTest.moc"
