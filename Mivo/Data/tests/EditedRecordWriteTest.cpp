// writeEdited against a real mivo-zuvaduv: the edit is laid on the record as the server holds it
// and sent with no version; an edit made while the server gives no answer is held (over a restart
// too) and laid on the record once it answers, so the record's other members stay whole.
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "Data/EditedRecordWrite.hpp"
#include "Data/QueuedEdits.hpp"
#include "Data/RefusedMutations.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "HookedCores.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::hookedCores;
using mivo::testing::ServerProcess;

Q_DECLARE_METATYPE(mivo::WriteOrigin)

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kUserNote = QStringLiteral("details.userNote");

// A new save whose details hold a caption, a searchable text and a transcript; its path.
QString savedWithDetails(V2DynamicAPI& api) {
  const QVariantMap details{{QStringLiteral("caption"), QStringLiteral("crust")},
                            {QStringLiteral("searchableText"), QStringLiteral("rye crust bread")},
                            {QStringLiteral("transcript"), QStringLiteral("knead it twice")}};
  const QVariantMap created =
      await(api.post(QStringLiteral("bookmarks"),
                     {{QStringLiteral("url"), QStringLiteral("https://example.org/bread")},
                      {QStringLiteral("details"), details}},
                     std::nullopt))
          .toMap();
  const QString id = created.value(QStringLiteral("id")).toString();
  return id.isEmpty() ? QString() : QStringLiteral("bookmarks/") + id;
}

RecordEdit userNoteEdit(const QString& note) {
  return RecordEdit(RecordBase{{{kUserNote, QVariant()}}, {kUserNote}}, {{kUserNote, note}});
}

// A save with details made through `editor` on a server that then stops (`leave`), and the
// server's return over the same data (`comeBack`), where `editor` and `other`, another device,
// reach it.
struct ServerAway {
  explicit ServerAway(CoreClientFactory::Builder editorCores = CoreClientFactory::coreBuilder())
      : editor(std::move(editorCores)) {}
  ServerProcess first{kToken};
  Environment editor, other;
  std::unique_ptr<ServerProcess> second;
  QString path;

  void leave() {
    QVERIFY2(first.start(), qPrintable(first.output()));
    editor.useSelfHost(first.baseURL(), first.fingerprint(), kToken);
    V2DynamicAPI api(*editor.client);
    path = savedWithDetails(api);
    QVERIFY(!path.isEmpty());
    first.stop();
  }
  void comeBack() {
    second = std::make_unique<ServerProcess>(kToken, first.dataDir());
    QVERIFY2(second->start(), qPrintable(second->output()));
    editor.useSelfHost(second->baseURL(), second->fingerprint(), kToken);
    other.useSelfHost(second->baseURL(), second->fingerprint(), kToken);
  }
  // The note edited while the server is away: held.
  void editNote() {
    QCOMPARE(
        await(writeEdited(*editor.client, RecordRoute::unchecked(path), userNoteEdit(QStringLiteral("rye"))))
            .outcome,
        MivoCore::FfiMutationOutcome::enqueued);
  }
};

// The application started again over the same folder: a new core client and request client.
void restart(Environment& env) {
  env.client.reset();
  env.cores.reset();
  env.cores = std::make_unique<CoreClientFactory>(env.context(), env.dir.filePath(QStringLiteral("Mivo")),
                                                  QStringLiteral("2.4"), CoreClientFactory::coreBuilder());
  env.client =
      std::make_unique<V2ProductionAPIClient>(env.context(), *env.cores, env.pool, QStringLiteral("2.4"));
}

}  // namespace

class EditedRecordWriteTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    server_ = std::make_unique<ServerProcess>(kToken);
    QVERIFY2(server_->start(), qPrintable(server_->output()));
  }
  void cleanupTestCase() { server_.reset(); }

  // The save's note is edited while its server is stopped; another device writes the save's
  // caption once the server is back, then the outbox drains (after a restart of the application
  // in one row): the note is laid on the save as the server holds it then, and every other detail
  // stays.
  void aNoteEditedWhileTheServerIsAwayKeepsEveryOtherDetail_data() {
    QTest::addColumn<bool>("restarted");
    QTest::newRow("drained by the same run") << false;
    QTest::newRow("drained after a restart") << true;
  }
  void aNoteEditedWhileTheServerIsAwayKeepsEveryOtherDetail() {
    QFETCH(bool, restarted);
    ServerAway away;
    away.leave();
    if (QTest::currentTestFailed()) return;
    Environment& editor = away.editor;
    const QString& path = away.path;
    const EditedWrite written =
        await(writeEdited(*editor.client, RecordRoute::unchecked(path), userNoteEdit(QStringLiteral("rye"))));
    QCOMPARE(written.outcome, MivoCore::FfiMutationOutcome::enqueued);
    QCOMPARE(written.fields.value(kUserNote).toString(), QStringLiteral("rye"));
    if (restarted) restart(editor);

    away.comeBack();
    if (QTest::currentTestFailed()) return;
    V2DynamicAPI device(*away.other.client);
    QVariantMap details = await(device.get(path)).toMap().value(QStringLiteral("details")).toMap();
    details.insert(QStringLiteral("caption"), QStringLiteral("crumb"));
    await(device.patch(path, {{QStringLiteral("details"), details}}));

    QSignalSpy drained(editor.client.get(), &V2ProductionAPIClient::outboxDrained);
    // Two drains at once (the server answers again as the application becomes active): the one
    // awaited ends once the held note went, whichever of them sent it.
    auto otherDrain = editor.client->drainCoreOutbox();
    await(editor.client->drainCoreOutbox());
    const QVariantMap stored = await(device.get(path)).toMap().value(QStringLiteral("details")).toMap();
    QCOMPARE(stored.value(QStringLiteral("userNote")).toString(), QStringLiteral("rye"));
    QCOMPARE(stored.value(QStringLiteral("caption")).toString(), QStringLiteral("crumb"));
    QCOMPARE(stored.value(QStringLiteral("searchableText")).toString(), QStringLiteral("rye crust bread"));
    QCOMPARE(stored.value(QStringLiteral("transcript")).toString(), QStringLiteral("knead it twice"));
    QTRY_COMPARE_WITH_TIMEOUT(drained.size(), 2, 15000);
    for (const QList<QVariant>& drain : drained)
      QCOMPARE(drain.at(1).toUInt(), 0u);  // nothing queued or held
    // Sent once: the next start holds nothing.
    restart(editor);
    editor.useSelfHost(away.second->baseURL(), away.second->fingerprint(), kToken);
    QCOMPARE(await(editor.client->queuedEdits().heldCount(QStringLiteral("self-hosted-local"))), 0u);
  }

  // A save deleted on another device before the held edit reaches it: the edit is told as
  // refused and no longer held.
  void aHeldEditOfASaveDeletedMeanwhileIsToldAsRefused() {
    ServerAway away;
    away.leave();
    if (!QTest::currentTestFailed()) away.editNote();
    if (!QTest::currentTestFailed()) away.comeBack();
    if (QTest::currentTestFailed()) return;
    Environment& editor = away.editor;
    const QString& path = away.path;
    QCOMPARE(await(away.other.client->performCoreMutation(QStringLiteral("DELETE"), path, std::nullopt)),
             MivoCore::FfiMutationOutcome::applied);
    QSignalSpy refused(editor.client.get(), &V2ProductionAPIClient::mutationsRefused);
    QSignalSpy drained(editor.client.get(), &V2ProductionAPIClient::outboxDrained);
    await(editor.client->drainCoreOutbox());
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(0).toUInt(), 1u);
    QCOMPARE(drained.first().at(1).toUInt(), 0u);
    // It is listed with the outbox's refusals, as the library's header and settings read them,
    // until they are cleared.
    const std::optional<QString> account = await(editor.client->currentAccount());
    QVERIFY(account);
    CoreRefusedMutations list(*editor.cores);
    const std::vector<RefusedMutation> rows = list.refusedMutations(*account);
    QCOMPARE(rows.size(), std::size_t{1});
    QCOMPARE(rows.front().method, QStringLiteral("PATCH"));
    QCOMPARE(rows.front().path, path);
    QVERIFY(rows.front().lastError);
    list.clearRefusedMutations(*account);
    QVERIFY(list.refusedMutations(*account).empty());
  }

  // Two drains asked at once (the server's return and the window's activation, say) while the
  // outbox holds a save's delete and an edit of its note is held: the second drain waits for the
  // first, so the edit is laid on the save only after the delete went, and is refused once.
  void aDrainAskedDuringAnotherLaysTheHeldEditsAfterTheQueue() {
    // The delete's request is held back on its way for a span in which a drain that did not wait
    // would read the save and send the edit over it.
    std::atomic<bool> holdDeletes = false;
    ServerAway away(hookedCores({[&holdDeletes](const MivoCore::FfiHttpRequest& request) {
                                   if (request.method == "DELETE" && holdDeletes.exchange(false))
                                     std::this_thread::sleep_for(std::chrono::seconds(3));
                                 },
                                 {}}));
    away.leave();
    if (QTest::currentTestFailed()) return;
    Environment& editor = away.editor;
    QCOMPARE(await(editor.client->performCoreMutation(QStringLiteral("DELETE"), away.path, std::nullopt)),
             MivoCore::FfiMutationOutcome::enqueued);
    away.editNote();
    if (!QTest::currentTestFailed()) away.comeBack();
    if (QTest::currentTestFailed()) return;
    QSignalSpy refused(editor.client.get(), &V2ProductionAPIClient::mutationsRefused);
    holdDeletes = true;
    QCoro::Task<void> first = editor.client->drainCoreOutbox();
    QCoro::Task<void> second = editor.client->drainCoreOutbox();
    await(std::move(first));
    await(std::move(second));
    QVERIFY(!holdDeletes);  // the delete went through the hold
    const std::optional<QString> account = await(editor.client->currentAccount());
    QVERIFY(account);
    const std::vector<RefusedMutation> rows = CoreRefusedMutations(*editor.cores).refusedMutations(*account);
    QCOMPARE(rows.size(), std::size_t{1});
    QCOMPARE(rows.front().method, QStringLiteral("PATCH"));
    QCOMPARE(refused.size(), 1);
  }

  // A change queued while the server is away, on a save another device deletes before the outbox
  // drains: refused for good, it is told and listed when it is the user's, and only logged when it
  // is a write of the application's own.
  void aRefusedQueuedWriteIsToldWhenItIsTheUsers_data() {
    QTest::addColumn<WriteOrigin>("origin");
    QTest::addColumn<quint32>("told");
    QTest::newRow("the user's") << WriteOrigin::user << 1u;
    QTest::newRow("the application's own") << WriteOrigin::background << 0u;
  }
  void aRefusedQueuedWriteIsToldWhenItIsTheUsers() {
    QFETCH(WriteOrigin, origin);
    QFETCH(quint32, told);
    ServerAway away;
    away.leave();
    if (QTest::currentTestFailed()) return;
    Environment& editor = away.editor;
    const QVariantMap body{{QStringLiteral("status"), QStringLiteral("queued")}};
    QCOMPARE(await(editor.client->performCoreMutation(QStringLiteral("PATCH"), away.path, body, origin)),
             MivoCore::FfiMutationOutcome::enqueued);
    away.comeBack();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(await(away.other.client->performCoreMutation(QStringLiteral("DELETE"), away.path, std::nullopt)),
             MivoCore::FfiMutationOutcome::applied);
    QSignalSpy refused(editor.client.get(), &V2ProductionAPIClient::mutationsRefused);
    await(editor.client->drainCoreOutbox());
    QCOMPARE(refused.size(), told > 0 ? 1 : 0);
    if (told > 0) QCOMPARE(refused.first().at(0).toUInt(), told);
    const std::optional<QString> account = await(editor.client->currentAccount());
    QVERIFY(account);
    QCOMPARE(CoreRefusedMutations(*editor.cores).refusedMutations(*account).size(), std::size_t{told});
  }

  // The account's local data is purged at sign-out while an edit of it is held: signed in again,
  // nothing is held, and the server's return sends nothing.
  void aHeldEditGoesWithTheAccountsPurge() {
    ServerAway away;
    away.leave();
    if (!QTest::currentTestFailed()) away.editNote();
    if (QTest::currentTestFailed()) return;
    Environment& editor = away.editor;
    const std::optional<QString> account = await(editor.client->currentAccount());
    QVERIFY(account);
    QCOMPARE(await(editor.client->queuedEdits().heldCount(*account)), 1u);
    BookmarkSQLiteStore cache(*editor.cores, editor.pool);
    await(purgeAccountData(cache, editor.client->queuedEdits(), *account));

    away.comeBack();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(await(editor.client->currentAccount()), account);
    QSignalSpy sent(&editor.client->queuedEdits(), &QueuedEdits::editSent);
    QSignalSpy drained(editor.client.get(), &V2ProductionAPIClient::outboxDrained);
    await(editor.client->drainCoreOutbox());
    QCOMPARE(sent.size(), 0);
    QCOMPARE(drained.size(), 1);
    QCOMPARE(drained.first().at(1).toUInt(), 0u);
    V2DynamicAPI device(*away.other.client);
    QVERIFY(!RecordEdit::at(await(device.get(away.path)).toMap(), kUserNote).isValid());
    // Nor does a restart bring it back.
    restart(editor);
    editor.useSelfHost(away.second->baseURL(), away.second->fingerprint(), kToken);
    QCOMPARE(await(editor.client->queuedEdits().heldCount(*account)), 0u);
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
