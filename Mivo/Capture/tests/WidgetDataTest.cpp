// The widget payload in a real app group store: the relative times and the streak, the ten rows
// and their keys, the fingerprint that keeps an unchanged payload from being written again (also
// after a relaunch), the extension's queues left as they are, an unusable folder, and several
// syncs within the debounce giving one write of the last list.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <mivo_safari_extension/app_group_store.hpp>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Capture/WidgetDataService.hpp"

using namespace mivo;
namespace ext = mivo_safari_extension;

namespace {

const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-10T15:00:00"), Qt::ISODate);

WidgetBookmarkSnapshot snapshot(int n, const QDateTime& created, bool withDetails = true) {
  WidgetBookmarkSnapshot s{QString::number(n), QStringLiteral("Save %1").arg(n), created, {}, {}};
  if (withDetails) {
    s.category = QStringLiteral("recipe");
    s.url = QStringLiteral("https://e.example/%1").arg(n);
  }
  return s;
}

nlohmann::json stored(const QString& folder) {
  nlohmann::json values = nlohmann::json::object();
  ext::AppGroupStore::open(folder.toStdString())->update([&](ext::AppGroupStore::Transaction& t) {
    for (const char* key : {"widgetBookmarks", "totalSaves", "currentStreak", "widgetPayloadFingerprint.v1",
                            "pendingSafariSaves"})
      if (auto value = t.value(key)) values[key] = *value;
  });
  return values;
}

// The value as JSON text, for comparing and printing.
QString json(const nlohmann::json& value) { return QString::fromStdString(value.dump()); }

}  // namespace

class WidgetDataTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void timeAgo() {
    const std::pair<qint64, const char*> cases[] = {
        {59, "Just now"},      {60, "1m ago"},         {3599, "59m ago"},      {3600, "1h ago"},
        {86399, "23h ago"},    {86400, "Yesterday"},   {2 * 86400, "2d ago"},  {6 * 86400, "6d ago"},
        {7 * 86400, "1w ago"}, {13 * 86400, "1w ago"}, {14 * 86400, "2w ago"}, {-10, "Just now"},
    };
    for (const auto& [elapsed, text] : cases)
      QCOMPARE(widgetTimeAgo(kNow.addSecs(-elapsed), kNow), QString::fromLatin1(text));
  }

  void streak() {
    const QDateTime today = kNow.addSecs(-3600);
    struct Case {
      std::vector<int> daysAgo;
      qint64 streak;
    };
    const Case cases[] = {
        {{}, 0}, {{0, 1, 3}, 2}, {{1, 2}, 2}, {{2}, 0}, {{0, 0, 0}, 1}, {{-1, 0}, 1}, {{0, 1, 2, 3, 4}, 5},
    };
    for (const Case& c : cases) {
      std::vector<WidgetBookmarkSnapshot> snapshots;
      snapshots.reserve(c.daysAgo.size());
      for (const int days : c.daysAgo) snapshots.push_back(snapshot(days, today.addDays(-days)));
      QCOMPARE(widgetCurrentStreak(WidgetSaves::of(snapshots).days, kNow), c.streak);
    }
  }

  // The day a save counts for is its local day, in zones with clock changes and odd offsets too,
  // before the epoch and on the nights the clock moves.
  void localDaysAreTheLocalCalendarsDays() {
    const QByteArray zone = qgetenv("TZ");
    for (const char* name :
         {"Europe/Berlin", "America/St_Johns", "Asia/Kathmandu", "Australia/Lord_Howe", "UTC"}) {
      qputenv("TZ", name);
      tzset();
      LocalDays days;
      // Every 37 minutes across two years, so each hour of the day and both changes of each year
      // come by.
      const QDateTime from(QDate(1969, 6, 1), QTime(0, 0), Qt::UTC);
      for (qint64 step = 0; step < 2 * 366 * 24 * 60 / 37; ++step) {
        const QDateTime moment = from.addSecs(step * 37 * 60);
        QCOMPARE(days.of(moment), moment.toLocalTime().date().toJulianDay());
      }
    }
    if (zone.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", zone);
    tzset();
  }

  void writesTheRowsOnceUntilTheyChange() {
    QTemporaryDir dir;
    // The extension's queue is already there and must stay.
    ext::AppGroupStore::open(dir.path().toStdString())->update([](ext::AppGroupStore::Transaction& t) {
      t.set_queue(ext::kSafariSavesKey, {{{"url", "https://queued.example"}, {"title", "q"}}});
    });
    QDateTime now = kNow;
    std::vector<WidgetBookmarkSnapshot> saves;
    saves.push_back(snapshot(0, kNow.addSecs(-30), false));
    for (int i = 1; i < 12; ++i) saves.push_back(snapshot(i, kNow.addDays(-i)));
    WidgetDataWriter writer(dir.path().toStdString(), [&now] { return now; });
    QCOMPARE(writer.write(WidgetSaves::of(saves)), WidgetDataWriter::Outcome::written);

    const nlohmann::json values = stored(dir.path());
    QCOMPARE(json(values["totalSaves"]), QStringLiteral("12"));
    QCOMPARE(json(values["currentStreak"]), QStringLiteral("12"));
    QCOMPARE(int(values["widgetBookmarks"].size()), 10);
    QCOMPARE(json(values["widgetBookmarks"][0]),
             json({{"id", "0"}, {"title", "Save 0"}, {"timeAgo", "Just now"}}));
    QCOMPARE(json(values["widgetBookmarks"][1]["timeAgo"]), QStringLiteral("\"Yesterday\""));
    QCOMPARE(json(values["widgetBookmarks"][1]["category"]), QStringLiteral("\"recipe\""));
    QCOMPARE(json(values["widgetBookmarks"][9]["url"]), QStringLiteral("\"https://e.example/9\""));
    const QByteArray plist = QByteArray::fromBase64(
        QByteArray::fromStdString(values["widgetPayloadFingerprint.v1"].get<std::string>()));
    QVERIFY(plist.startsWith("bplist00"));
    QCOMPARE(int(values["pendingSafariSaves"].size()), 1);
    QCOMPARE(QDir(dir.path()).entryList({"*unreadable*"}).size(), 0);

    QCOMPARE(writer.write(WidgetSaves::of(saves)), WidgetDataWriter::Outcome::unchanged);
    // After a relaunch the stored fingerprint says the same.
    WidgetDataWriter relaunched(dir.path().toStdString(), [&now] { return now; });
    QCOMPARE(relaunched.write(WidgetSaves::of(saves)), WidgetDataWriter::Outcome::unchanged);
    // A minute later the first row reads "1m ago".
    now = now.addSecs(60);
    QCOMPARE(writer.write(WidgetSaves::of(saves)), WidgetDataWriter::Outcome::written);
    QCOMPARE(json(stored(dir.path())["widgetBookmarks"][0]["timeAgo"]), QStringLiteral("\"1m ago\""));

    // An empty library writes empty rows and zeros.
    QCOMPARE(writer.write({}), WidgetDataWriter::Outcome::written);
    QCOMPARE(json(stored(dir.path())["widgetBookmarks"]), QStringLiteral("[]"));
    QCOMPARE(json(stored(dir.path())["totalSaves"]), QStringLiteral("0"));
  }

  void anUnusableFolderIsSkipped() {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WidgetDataWriter writer(dir.filePath("file/app-group").toStdString(), [] { return kNow; });
    QCOMPARE(writer.write(WidgetSaves::of({snapshot(1, kNow)})), WidgetDataWriter::Outcome::skipped);
    // Nothing was remembered: the next write tries again.
    QCOMPARE(writer.write(WidgetSaves::of({snapshot(1, kNow)})), WidgetDataWriter::Outcome::skipped);
  }

  void syncsWithinTheDebounceWriteOnce() {
    QTemporaryDir dir;
    WidgetDataWriter writer(dir.path().toStdString(), [] { return QDateTime::currentDateTimeUtc(); });
    WidgetDataService service(writer);
    QSignalSpy wrote(&service, &WidgetDataService::wrote);
    for (int count = 1; count <= 3; ++count) {
      std::vector<Bookmark> saves(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        saves[static_cast<std::size_t>(i)].docId = QStringLiteral("doc%1").arg(i);
        saves[static_cast<std::size_t>(i)].createdAt = double(QDateTime::currentSecsSinceEpoch());
      }
      service.sync(saves);
    }
    QVERIFY(wrote.wait(20000));
    QCOMPARE(wrote.count(), 1);
    QCOMPARE(wrote.first().first().value<WidgetDataWriter::Outcome>(), WidgetDataWriter::Outcome::written);
    QCOMPARE(json(stored(dir.path())["totalSaves"]), QStringLiteral("3"));
    QCOMPARE(json(stored(dir.path())["widgetBookmarks"][2]["id"]), QStringLiteral("\"doc2\""));
  }
};

QTEST_GUILESS_MAIN(WidgetDataTest)
#include "WidgetDataTest.moc"
