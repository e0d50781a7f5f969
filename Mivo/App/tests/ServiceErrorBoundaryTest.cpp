// The service boundary: every area's failure is a ServiceError carrying the text its views show,
// the describing functions the views call hand that text on, anything else still reads as its
// what(), and stopped work is a Cancelled, never a failure.
#include <QTest>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

#include "Backup/BackupTypes.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Canvas/CanvasEditorOperations.hpp"
#include "Canvas/CanvasService.hpp"
#include "Collections/CustomCollectionRecords.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2Errors.hpp"
#include "Data/V2LibraryDataAPI.hpp"
#include "Data/V2MediaUploadAPI.hpp"
#include "Enrichment/EnrichmentRecords.hpp"
#include "External/ExternalFailure.hpp"
#include "External/SearchServices.hpp"
#include "LocalAI/Companion/LocalAIGenerationCoordinator.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/Models/OfflineModelTypes.hpp"
#include "MivoCore/HostAdapters.hpp"
#include "MivoCore/Records.hpp"
#include "MivoCore/Runtime.hpp"
#include "Notes/NoteErrors.hpp"
#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "Shell/VornitQRSignInService.hpp"

using namespace mivo;

namespace {

using Thrower = std::function<void()>;

// What a view would show: the first handler is the boundary's.
QString caughtAtBoundary(const Thrower& fail) {
  // Handlers are tried in order. MigrationHTTPError, for one, is a ServiceError that the
  // describing functions also accept as a std::exception, so with the std::exception handler first
  // its userMessage() would not be reached.
  try {
    fail();
  } catch (const ServiceError& error) {
    return error.userMessage();
  } catch (const std::exception& error) {
    // The prefix keeps the two handlers apart: an area that throws some other exception fails its
    // row even when its what() equals the expected text.
    return QStringLiteral("not a service error: ") + QString::fromUtf8(error.what());
  }
  // A callable that returns normally gives a text that no row expects, so a missing throw shows up
  // as a mismatch and not as a pass.
  return QStringLiteral("nothing thrown");
}

// Turns an error value into a callable that throws it later, so a data row can hold the failure
// without throwing while the table is built. E is deduced from the argument's static type, and
// that is the type thrown; an error passed through a base reference would be sliced to the base.
template <class E>
Thrower raise(E error) {
  // The lambda owns the error, which is why it may outlive the row expression that made it. Each
  // call throws a copy, so the same Thrower can be called again.
  return [error = std::move(error)] { throw error; };
}

}  // namespace

// Lets Qt Test keep a Thrower in a data column and hand it back through QFETCH. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Thrower)

class ServiceErrorBoundaryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test runs this before the slot of the same name, then runs that slot once for each row. The
  // column names and types here must match the QFETCH lines there.
  void eachAreaFailsWithItsText_data() {
    QTest::addColumn<Thrower>("fail");
    QTest::addColumn<QString>("text");
    using Sign = VornitQRSignInService::SignInError;
    // Status and message both reach the view: http(503, "busy") reads as "HTTP 503: busy".
    QTest::newRow("migration http") << raise(MigrationHTTPError::http(503, QStringLiteral("busy")))
                                    << QStringLiteral("HTTP 503: busy");
    QTest::newRow("migration url") << raise(MigrationHTTPError::invalidURL())
                                   << QStringLiteral("Bad request URL.");
    QTest::newRow("qr sign-in shape") << raise(Sign(Sign::Kind::invalidResponse, {}))
                                      << QStringLiteral("Mivo returned an unexpected response. Try again.");
    // For the server kind the message passed in is shown word for word, while the invalidResponse
    // kind above carries an empty message and shows a fixed sentence.
    QTest::newRow("qr sign-in server")
        << raise(Sign(Sign::Kind::server, QStringLiteral("Slow down."))) << QStringLiteral("Slow down.");
    QTest::newRow("lm studio") << raise(LMStudioError(LMStudioError::Case::unavailable))
                               << QStringLiteral(
                                      "LM Studio is not reachable. Start its local server on port 1234.");
    QTest::newRow("offline model") << raise(OfflineModelManagerError::simple(
                                          OfflineModelManagerError::Case::modelNotInstalled))
                                   << QStringLiteral("The offline model is not installed.");
    QTest::newRow("backup sink") << raise(BackupSinkError::notFound(QStringLiteral("a.mivobackup")))
                                 << QStringLiteral("The backup is missing \u201Ca.mivobackup\u201D.");
    QTest::newRow("canvas") << raise(CanvasServiceError(CanvasServiceError::Case::notFound))
                            << QStringLiteral("Canvas not found");
    QTest::newRow("bookmarks") << raise(BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated))
                               << QStringLiteral("Not signed in");
    QTest::newRow("upload") << raise(V2MediaUploadError())
                            << QStringLiteral("The file could not be uploaded to Mivo.");
    QTest::newRow("collection") << raise(
                                       MacCustomCollectionError(MacCustomCollectionError::Case::nameTooLong))
                                << QStringLiteral("Collection names can be up to 120 characters.");
    QTest::newRow("search") << raise(SearchQueryTooShort())
                            << QStringLiteral("Query must be at least 2 characters");
    // The network error number is kept in this text, 99 in and "(network error 99)" out, unlike
    // the V2 transport rows of the sentence test, whose numbers do not appear.
    QTest::newRow("provider") << raise(ExternalTransportError(99))
                              << QStringLiteral("The provider could not be reached (network error 99).");
    QTest::newRow("request layer") << raise(V2ProductionAPIError::simple(
                                          V2ProductionAPIError::Case::serverNotRunning))
                                   << QStringLiteral("The Mivo server is not running.");
    // The counter-example: a std::runtime_error is no ServiceError, so it lands in the second
    // handler and comes back with the prefix. It shows that the rows above really pass through the
    // first one.
    QTest::newRow("plain failure") << raise(std::runtime_error("disk full"))
                                   << QStringLiteral("not a service error: disk full");
  }

  void eachAreaFailsWithItsText() {
    QFETCH(Thrower, fail);
    QFETCH(QString, text);
    // The comparison is exact, so a changed full stop or quotation mark in an area's text fails
    // its row.
    QCOMPARE(caughtAtBoundary(fail), text);
  }

  // The describing functions views call agree with the boundary, and fall back to what().
  void describersHandOnTheServiceText() {
    // One error goes through six describers, some taking the exception itself and others an
    // exception_ptr, and both ways must give the same text.
    const MigrationHTTPError http = MigrationHTTPError::http(502, QStringLiteral("gateway"));
    const QString text = QStringLiteral("HTTP 502: gateway");
    QCOMPARE(migrationErrorDescription(http), text);
    QCOMPARE(describeBackupFailure(http), text);
    QCOMPARE(describeNoteError(http), text);
    QCOMPARE(externalFailureDescription(http), text);
    QCOMPARE(localizedDescription(std::make_exception_ptr(http)), text);
    QCOMPARE(describeModelError(std::make_exception_ptr(http)), text);

    // With no service text to hand on, what() comes through unchanged: no prefix, and no full stop
    // added.
    const std::runtime_error plain("disk full");
    QCOMPARE(migrationErrorDescription(plain), QStringLiteral("disk full"));
    QCOMPARE(describeNoteError(std::make_exception_ptr(plain)), QStringLiteral("disk full"));
    QCOMPARE(localizedDescription(std::make_exception_ptr(plain)), QStringLiteral("disk full"));

    // Stops get wording of their own here. MigrationCancelled and OfflineModelCancelled both have
    // the what() "cancelled", as stoppedWorkIsNoFailure checks, yet a view reads "Cancelled." for
    // one and a sentence about the model download for the other.
    QCOMPARE(migrationErrorDescription(MigrationCancelled()), QStringLiteral("Cancelled."));
    QCOMPARE(describeModelError(std::make_exception_ptr(OfflineModelCancelled())),
             QStringLiteral("The model download was cancelled."));
  }

  // The core library's errors describe themselves by their type ("MivoCore.MivoError.Transport(
  // message: ...)"): every describing function a view shows a failure through tells them as a
  // sentence instead, keeping what the user can act on.
  void coreErrorsReadAsSentences_data() {
    QTest::addColumn<Thrower>("fail");
    QTest::addColumn<QString>("sentence");
    // An ordinary transport message is kept after the colon and closed with a full stop. The next
    // two rows carry messages that are replaced as a whole.
    QTest::newRow("transport") << raise(MivoCore::MivoError::Transport("operation timed out"))
                               << QStringLiteral("The server could not be reached: operation timed out.");
    QTest::newRow("time limit spent")
        << raise(MivoCore::MivoError::Transport("The request timed out. (Operation too slow. Less than 1 "
                                                "bytes/sec transferred the last 5 seconds)"))
        << QStringLiteral(
               "The server could not be reached: it did not answer in time. Try again in a moment.");
    // The message comes from the core's own constant, so this row follows a change of its wording;
    // the describers have to recognise it and not quote it.
    QTest::newRow("answer too large")
        << raise(MivoCore::MivoError::Transport(std::string(MivoCore::kResponseTooLarge)))
        << QStringLiteral(
               "The server sent a larger answer than Mivo accepts for this request; Mivo stopped reading "
               "it.");
    // An empty message must still give a complete sentence, with no colon left hanging.
    QTest::newRow("auth") << raise(MivoCore::MivoError::Auth(""))
                          << QStringLiteral("The server did not accept this computer's sign-in.");
    // Only the status survives; the JSON body must not reach the view. The V2 rows further down
    // drop the status too.
    QTest::newRow("http") << raise(MivoCore::MivoError::Http(503, "{\"error\":\"down\"}"))
                          << QStringLiteral("The server answered with an error (HTTP 503).");
    QTest::newRow("decode") << raise(MivoCore::MivoError::Decode("expected value at line 1"))
                            << QStringLiteral("The server's answer could not be read.");
    QTest::newRow("store") << raise(MivoCore::MivoError::Store("database is locked"))
                           << QStringLiteral(
                                  "The local cache could not be read or written: database is locked.");
    QTest::newRow("query") << raise(MivoCore::MivoError::Query("unknown field"))
                           << QStringLiteral("The search could not run: unknown field.");
    QTest::newRow("host") << raise(MivoCore::HostError::Failed("token refresh failed"))
                          << QStringLiteral("Mivo could not finish the request: token refresh failed.");
    QTest::newRow("companion") << raise(MivoCore::CompanionCryptoError::ExpiredEnvelope())
                               << QStringLiteral("A message from the phone came too late and was ignored.");
    // The detail "x" appears nowhere in the expected sentence: an internal error's detail is not
    // shown.
    QTest::newRow("internal")
        << raise(MivoCore::FfiInternalError(MivoCore::FfiInternalError::Case::corePanic, "x"))
        << QStringLiteral(
               "Something went wrong inside Mivo. Try again, or restart Mivo if it keeps "
               "happening.");

    // A failed request reads as what happened and what to do: never its status, the server's code
    // or its request id.
    const auto http = [](int status, const char* code, const char* message, V2Server server) {
      // Every row built here carries the same request id, so a describer that let it through would
      // fail the exact comparison.
      return raise(V2ProductionAPIError::http(status, QString::fromLatin1(code), QString::fromLatin1(message),
                                              QStringLiteral("req-7f3a"), server));
    };
    // This row and the next share status 500 and the code storage_failure; the server kind alone
    // picks the advice. On their own server users can free disk space, on the cloud they can only
    // try later.
    QTest::newRow("own server's disk full")
        << http(500, "storage_failure", "storage task failed: disk I/O error", V2Server::selfHost)
        << QStringLiteral(
               "The Mivo server could not store the change: its disk may be full. Free some space "
               "on the server's disk, then try again.");
    QTest::newRow("cloud storage failure")
        << http(500, "storage_failure", "storage task failed", V2Server::cloud)
        << QStringLiteral("Mivo's server could not store the change. Try again later.");
    // The code picks the sentence here, not the 503 status, and the server's hint about a
    // command-line option is replaced by the place in the settings.
    QTest::newRow("no AI set up")
        << http(503, "self_hosted_ai_unconfigured", "Start mivo-zuvaduv with --ai-endpoint",
                V2Server::selfHost)
        << QStringLiteral(
               "This needs an AI model, and none is set up yet. Choose one in Settings \u2192 AI & "
               "CLI, then try again.");
    QTest::newRow("server error")
        << http(500, "internal_error", "boom", V2Server::selfHost)
        << QStringLiteral("The Mivo server could not finish the request. Try again in a moment.");
    // Here the server's message is kept, since "name: too long" tells the user which entry to
    // correct. The "boom" of the row above is dropped.
    QTest::newRow("refused input")
        << http(400, "invalid_request", "name: too long", V2Server::selfHost)
        << QStringLiteral(
               "The Mivo server did not accept the request: name: too long. Check what you "
               "entered, then try again.");
    QTest::newRow("own server silent")
        << raise(V2ProductionAPIError::transport(5, V2Server::selfHost))
        << QStringLiteral(
               "The Mivo server could not be reached: it did not answer in time. Check that it is "
               "running, then try again.");
    QTest::newRow("cloud unreachable") << raise(V2ProductionAPIError::transport(-1009, V2Server::cloud))
                                       << QStringLiteral(
                                              "Mivo's server could not be reached. Check the internet "
                                              "connection, then try again.");
  }

  void coreErrorsReadAsSentences() {
    QFETCH(Thrower, fail);
    QFETCH(QString, sentence);
    // The exception_ptr keeps the thrown object alive after its handler ends, so every describer
    // below is given the same failure.
    std::exception_ptr thrown;
    try {
      fail();
    } catch (...) {
      thrown = std::current_exception();
    }
    // Must come before any use of the pointer: rethrowing a null exception_ptr is undefined
    // behaviour.
    QVERIFY(thrown);
    // Some describers take a std::exception reference and not a pointer. This rethrows the stored
    // failure and calls them inside the handler, where the reference is valid.
    const auto asError = [&](const std::function<QString(const std::exception&)>& describe) {
      try {
        std::rethrow_exception(thrown);
      } catch (const std::exception& error) {
        return describe(error);
      }
      return QString();
    };
    // Each text is paired with its describer's name, which the check below prints when a text
    // still holds a core type name.
    const std::vector<std::pair<const char*, QString>> shown{
        {"failureSentence", failureSentence(thrown)},
        {"localizedDescription", localizedDescription(thrown)},
        {"describeRequestFailure",
         asError([](const std::exception& e) { return describeRequestFailure(e); })},
        {"describeNoteError", describeNoteError(thrown)},
        {"describeBackupFailure", asError([](const std::exception& e) { return describeBackupFailure(e); })},
        {"externalFailureDescription",
         asError([](const std::exception& e) { return externalFailureDescription(e); })},
        {"describeModelError", describeModelError(thrown)},
        {"migrationErrorDescription",
         asError([](const std::exception& e) { return migrationErrorDescription(e); })},
        {"canvasEditorErrorText", asError([](const std::exception& e) { return canvasEditorErrorText(e); })},
        {"enrichment failureText", asError([](const std::exception& e) { return failureText(e); })},
    };
    for (const auto& [place, text] : shown) {
      // Checked before the equality, so a leaked type name is reported together with the describer
      // and the full text.
      QVERIFY2(!text.contains(QLatin1String("MivoCore")),
               qPrintable(QString::fromLatin1(place) + ": " + text));
      QCOMPARE(text, sentence);
    }
  }

  void stoppedWorkIsNoFailure() {
    // An empty expected text means that what() is not compared; that row checks only the kind of
    // exception.
    const std::vector<std::pair<Thrower, QString>> stops{
        {raise(ServiceClosed()), QStringLiteral("The service closed before the operation finished.")},
        {raise(V2LibraryLoadCancelled()), QStringLiteral("The library load was cancelled.")},
        {raise(V2FeedPagerStopped(V2FeedPagerStopped::Reason::cancelled)), {}},
        {raise(OfflineModelCancelled()), QStringLiteral("cancelled")},
        {raise(LocalAIGenerationCancelled()), QStringLiteral("The local generation was cancelled.")},
        {raise(MigrationCancelled()), QStringLiteral("cancelled")},
    };
    for (const auto& [stop, text] : stops) {
      // The ServiceError handler stands first so that a stop which was also a ServiceError would
      // be reported as a failure and not pass as a Cancelled.
      try {
        stop();
        QFAIL("nothing thrown");
      } catch (const ServiceError& error) {
        QFAIL(qPrintable(QStringLiteral("a stop read as a failure: ") + error.userMessage()));
      } catch (const Cancelled& cancelled) {
        if (!text.isEmpty()) QCOMPARE(QString::fromUtf8(cancelled.what()), text);
      }
    }
  }
};

// Runs with a QCoreApplication and no GUI, which is enough because the test only throws errors and
// compares strings.
QTEST_GUILESS_MAIN(ServiceErrorBoundaryTest)
#include "ServiceErrorBoundaryTest.moc"
