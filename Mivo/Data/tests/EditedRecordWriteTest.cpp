// writeEdited against a real mivo-zuvaduv: another device's write that lands between the edit's
// read of the record and its PATCH is kept, the edit laid on it; one that lands before every try
// ends in RecordConflict; a route that takes no version is sent none.
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <optional>

#include "Data/ConflictRefusal.hpp"
#include "Data/EditedRecordWrite.hpp"
#include "Data/QueuedEdits.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "PoolGate.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::PoolGate;
using mivo::testing::ServerProcess;

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kCollection = QStringLiteral("trips");
const QString kNote = QStringLiteral("data.note");

QString listPath() { return QStringLiteral("collections/") + kCollection + QStringLiteral("/records"); }
QString recordPath(const QString& id) { return listPath() + QLatin1Char('/') + id; }

// The record's data as the server lists it.
QVariantMap storedData(V2DynamicAPI& api, const QString& id) {
  for (const QVariant& record : await(api.get(listPath())).toList())
    if (record.toMap().value(QStringLiteral("documentId")).toString() == id)
      return record.toMap().value(QStringLiteral("data")).toMap();
  return {};
}

// The edit of the record's note from "packed" to `mine`.
RecordEdit noteEdit(const QString& mine) {
  return RecordEdit(RecordBase{{{kNote, QStringLiteral("packed")}}, {kNote}}, {{kNote, mine}});
}

// Holds the edit's client's pool once each of its next `times` reads of `path` is answered, so
// its PATCH waits until the test lets it go (another device writes meanwhile).
class BetweenReadAndWrite {
 public:
  BetweenReadAndWrite(Environment& env, const QString& path, int times) : pool_(env.pool), left_(times) {
    QObject::connect(&env.client->network(), &QNetworkAccessManager::finished, &context_,
                     [this, path](QNetworkReply* reply) {
                       const QByteArray verb =
                           reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
                       if (left_ == 0 || verb != "GET" || !reply->url().path().endsWith(path)) return;
                       --left_;
                       gate_.emplace(pool_);
                     });
  }
  // Waits for the read, then the other device's write, then lets the PATCH go.
  bool writeBetween(const std::function<void()>& otherDevice) {
    if (!QTest::qWaitFor([this] { return gate_.has_value(); }, 15000)) return false;
    otherDevice();
    gate_.reset();
    return true;
  }

 private:
  QObject context_;
  QThreadPool& pool_;
  int left_;
  std::optional<PoolGate> gate_;
};

}  // namespace

class EditedRecordWriteTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    server_ = std::make_unique<ServerProcess>(kToken);
    QVERIFY2(server_->start(), qPrintable(server_->output()));
  }
  void cleanupTestCase() { server_.reset(); }

  // The other device changes the note (and a field of its own) after each of the edit's first
  // `between` reads.
  void anotherDevicesWriteBetweenReadAndPatch_data() {
    QTest::addColumn<int>("between");
    QTest::addColumn<bool>("kept");
    QTest::newRow("once: laid on it again") << 1 << true;
    QTest::newRow("before every try: a conflict") << kConflictTries << false;
  }
  void anotherDevicesWriteBetweenReadAndPatch() {
    QFETCH(int, between);
    QFETCH(bool, kept);
    Environment editor, other;
    editor.useSelfHost(server_->baseURL(), server_->fingerprint(), kToken);
    other.useSelfHost(server_->baseURL(), server_->fingerprint(), kToken);
    V2DynamicAPI device(*other.client);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    await(device.post(
        listPath(),
        {{QStringLiteral("documentId"), id},
         {QStringLiteral("data"), QVariantMap{{QStringLiteral("note"), QStringLiteral("packed")}}}},
        std::nullopt));

    BetweenReadAndWrite race(editor, listPath(), between);
    std::optional<EditedWrite> written;
    std::optional<QString> failure;
    auto write = [&]() -> QCoro::Task<void> {
      try {
        written = co_await writeEdited(*editor.client, RecordRoute::checked(listPath(), id, recordPath(id)),
                                       noteEdit(QStringLiteral("mine")));
      } catch (const RecordConflict& conflict) {
        failure = conflict.userMessage();
      } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
      }
    };
    auto task = write();
    for (int turn = 0; turn < between; ++turn) {
      const auto rewrite = [&] {
        const QString theirs = QStringLiteral("theirs") + QString::number(turn);
        await(device.patch(recordPath(id),
                           {{QStringLiteral("data"), QVariantMap{{QStringLiteral("note"), theirs},
                                                                 {QStringLiteral("tag"), theirs}}}}));
      };
      QVERIFY(race.writeBetween(rewrite));
    }
    QTRY_VERIFY_WITH_TIMEOUT(written || failure, 15000);

    const QVariantMap data = storedData(device, id);
    const QString last = QStringLiteral("theirs") + QString::number(between - 1);
    QCOMPARE(data.value(QStringLiteral("tag")).toString(), last);
    if (kept) {
      QVERIFY2(written, qPrintable(failure.value_or(QString())));
      QCOMPARE(written->outcome, MivoCore::FfiMutationOutcome::applied);
      QCOMPARE(data.value(QStringLiteral("note")).toString(), last + QStringLiteral("\n\nmine"));
      QCOMPARE(written->fields.value(kNote), data.value(QStringLiteral("note")));
    } else {
      QCOMPARE(failure, std::optional(RecordConflict().userMessage()));
      QCOMPARE(data.value(QStringLiteral("note")).toString(), last);
    }
  }

  // The server stops between the edit's read and its PATCH, which the outbox keeps over the
  // version read; the other device writes the record before the outbox drains. The drain's
  // refusal is laid on the record again and sent: both sides kept, and not told as lost.
  void aQueuedEditRefusedForAnotherDevicesWriteIsSentAgain() {
    ServerProcess first(kToken);
    QVERIFY2(first.start(), qPrintable(first.output()));
    Environment editor, other;
    editor.useSelfHost(first.baseURL(), first.fingerprint(), kToken);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    await(
        V2DynamicAPI(*editor.client)
            .post(listPath(),
                  {{QStringLiteral("documentId"), id},
                   {QStringLiteral("data"), QVariantMap{{QStringLiteral("note"), QStringLiteral("packed")}}}},
                  std::nullopt));
    BetweenReadAndWrite race(editor, listPath(), 1);
    std::optional<EditedWrite> written;
    auto write = [&]() -> QCoro::Task<void> {
      written = co_await writeEdited(*editor.client, RecordRoute::checked(listPath(), id, recordPath(id)),
                                     noteEdit(QStringLiteral("mine")));
    };
    auto task = write();
    QVERIFY(race.writeBetween([&first] { first.stop(); }));
    QTRY_VERIFY_WITH_TIMEOUT(written, 30000);
    QCOMPARE(written->outcome, MivoCore::FfiMutationOutcome::enqueued);

    ServerProcess second(kToken, first.dataDir());
    QVERIFY2(second.start(), qPrintable(second.output()));
    editor.useSelfHost(second.baseURL(), second.fingerprint(), kToken);
    other.useSelfHost(second.baseURL(), second.fingerprint(), kToken);
    V2DynamicAPI device(*other.client);
    await(device.patch(recordPath(id), {{QStringLiteral("data"),
                                         QVariantMap{{QStringLiteral("note"), QStringLiteral("theirs")}}}}));
    QSignalSpy refused(editor.client.get(), &V2ProductionAPIClient::mutationsRefused);
    await(editor.client->drainCoreOutbox());
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(0).toUInt(), 1u);
    QCOMPARE(refused.first().at(1).toUInt(), 1u);  // taken over
    const auto note = [&] { return storedData(device, id).value(QStringLiteral("note")).toString(); };
    QTRY_COMPARE_WITH_TIMEOUT(note(), QStringLiteral("theirs\n\nmine"), 15000);
    QVERIFY(editor.client->queuedEdits().isEmpty());
  }

  // A save's route keeps any field it is sent: it gets no "ifUpdatedAt".
  void anUncheckedRouteIsSentNoVersion() {
    Environment editor;
    editor.useSelfHost(server_->baseURL(), server_->fingerprint(), kToken);
    V2DynamicAPI api(*editor.client);
    const QVariantMap created =
        await(api.post(QStringLiteral("bookmarks"),
                       {{QStringLiteral("url"), QStringLiteral("https://example.org/bread")},
                        {QStringLiteral("details"),
                         QVariantMap{{QStringLiteral("caption"), QStringLiteral("crust")}}}},
                       std::nullopt))
            .toMap();
    const QString id = created.value(QStringLiteral("id")).toString();
    QVERIFY(!id.isEmpty());
    const QString path = QStringLiteral("bookmarks/") + id;
    const QString field = QStringLiteral("details.userNote");
    await(writeEdited(
        *editor.client, RecordRoute::unchecked(path),
        RecordEdit(RecordBase{{{field, QVariant()}}, {field}}, {{field, QStringLiteral("rye")}})));
    const QVariantMap save = await(api.get(path)).toMap();
    QVERIFY(!save.contains(QStringLiteral("ifUpdatedAt")));
    QCOMPARE(RecordEdit::at(save, field).toString(), QStringLiteral("rye"));
    QCOMPARE(RecordEdit::at(save, QStringLiteral("details.caption")).toString(), QStringLiteral("crust"));
  }

 private:
  std::unique_ptr<ServerProcess> server_;
};

QTEST_MAIN(EditedRecordWriteTest)
#include "EditedRecordWriteTest.moc"
