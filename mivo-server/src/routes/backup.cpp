/*
 * Lets the hosting computer make, check and restore backups, ask for their status and get a new
 * passphrase. Each handler first goes through service_for, directly or by way of prepare, which
 * ends the request when the caller or the configuration rules it out. The three handlers that need
 * a passphrase then give run_operation a closure; it runs on the blocking pool, and its outcome
 * (report, error, throttling or busy) is mapped to one response. Handlers return before pooled
 * work is done, so the closures own what they use.
 */
#include "mivo_backup/phrase.hpp"
#include "mivo_server/auth.hpp"
#include "mivo_server/text.hpp"
#include "routes/backup_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::backup {
namespace {

using envelope::ServerApiError;
using mivo_server::backup::BackupService;
using nlohmann::json;
namespace engine = mivo_server::backup;

// The service, or the answer that refuses the request before any work: only the Mac's own
// credential may touch backups, and only when a backup directory is configured.
std::variant<std::shared_ptr<BackupService>, http::Response> service_for(const ExchangePtr& ex) {
  // The caller is checked before the configuration, so anyone but the Mac gets the 403 whether or
  // not backups are set up.
  if (!ex->caller_is_mac())
    return ServerApiError(ex->ids, 403, "mac_token_required",
                          "Only the computer hosting this library can manage backups")
        .to_response();
  if (!ex->state->backup)
    return ServerApiError(
               ex->ids, 503, "self_hosted_backup_unconfigured",
               "Backups are not configured on this server \u2014 start mivo-zuvaduv with --backup-dir")
        .to_response();
  return ex->state->backup;
}

// A string field trimmed; nothing when absent, not a string or empty after trimming.
std::optional<std::string> trimmed_field(const json& body, const char* key) {
  const auto it = body.find(key);
  // A missing key and a value of the wrong type leave by the same line and are not errors:
  // {"setDir": 5} is treated as if no setDir had been sent.
  if (it == body.end() || !it->is_string()) return std::nullopt;
  const auto value = text::trim(it->get_ref<const std::string&>());
  if (value.empty()) return std::nullopt;
  // The copy lets the field outlive the body it was read from.
  return std::string(value);
}

// Runs one service operation on the blocking pool and answers with its outcome.
template <class Report, class Work, class ToJson>
void run_operation(const ExchangePtr& ex, Respond respond, Work work, ToJson to_json) {
  // The closure keeps the exchange and the responder alive until the pool answers. It is mutable
  // so that the outcome can be taken apart in place.
  ex->state->blocking->run(std::move(work), [ex, respond = std::move(respond),
                                             to_json](Outcome<engine::Outcome<Report>> pooled) mutable {
    const auto& ids = ex->ids;
    if (auto* failure = std::get_if<TaskFailure>(&pooled))
      return respond(ServerApiError(ids, 500, "backup_failed", "backup task failed: " + failure->description)
                         .to_response());
    if (auto* error = std::get_if<store::StoreServiceError>(&pooled))
      return respond(
          ServerApiError(ids, 500, "backup_failed", std::string("backup task failed: ") + error->what())
              .to_response());
    // The pool's own two failures are ruled out above, so index 0 must hold the service's outcome;
    // taken any earlier, std::get would throw on a failed task.
    auto& outcome = std::get<0>(pooled);
    if (auto* report = std::get_if<Report>(&outcome)) {
      json payload;
      try {
        payload = to_json(*report);
      } catch (const std::exception&) {
        // The operation has already succeeded by now. A report whose text does not parse is
        // therefore answered as a success with an empty object, not as a failed backup.
        payload = json::object();
      }
      return respond(ids.data(std::move(payload)));
    }
    if (auto* error = std::get_if<engine::BackupError>(&outcome))
      return respond(map_error(ids, *error).to_response());
    if (auto* throttled = std::get_if<engine::Throttled>(&outcome))
      return respond(auth::too_many(ids, throttled->retry_after.count()));
    // What remains after the report, the error and the throttled case is the busy service.
    respond(ServerApiError(ids, 409, "backup_busy", "A backup or restore is already running").to_response());
  });
}

// Steps shared by the body-taking routes: service, body, passphrase.
struct Prepared {
  std::shared_ptr<BackupService> service;
  json body;
  std::string passphrase;
};
// An empty result means that the response has already been sent, so the caller must return without
// touching respond. It is taken by reference so that, on success, the caller still has it to move
// into run_operation.
std::optional<Prepared> prepare(const ExchangePtr& ex, Respond& respond) {
  auto service = service_for(ex);
  if (auto* refused = std::get_if<http::Response>(&service)) {
    respond(std::move(*refused));
    return std::nullopt;
  }
  auto parsed = json_object(ex->ids, ex->request.body);
  if (auto* error = std::get_if<ServerApiError>(&parsed)) {
    respond(error->to_response());
    return std::nullopt;
  }
  auto& body = std::get<json>(parsed);
  auto phrase = passphrase(ex->ids, body);
  if (auto* error = std::get_if<ServerApiError>(&phrase)) {
    respond(error->to_response());
    return std::nullopt;
  }
  // The phrase is a copy and not a view into the body, so moving the body out here cannot disturb
  // it.
  return Prepared{std::get<0>(std::move(service)), std::move(body), std::get<std::string>(std::move(phrase))};
}

// The report renders itself as text; parsing it puts a JSON object in the answer instead of a
// quoted string.
json verify_json(const engine::VerifyReport& report) { return json::parse(report.to_json()); }

}  // namespace

// Trimming serves the blank test alone. trimmed_field would not do here, because it would alter a
// passphrase such as " four words " that starts or ends with a space.
std::variant<std::string, ServerApiError> passphrase(const envelope::RequestIds& ids, const json& body) {
  const auto it = body.find("passphrase");
  if (it == body.end() || !it->is_string() || text::trim(it->get_ref<const std::string&>()).empty())
    return ServerApiError(ids, 400, "invalid_request", "passphrase is required");
  return it->get<std::string>();
}

// Turns the service's error kinds into HTTP answers. A wrong passphrase shares status 403 with a
// caller that is not the Mac, so clients must tell the two apart by the error code.
ServerApiError map_error(const envelope::RequestIds& ids, const engine::BackupError& error) {
  using mivo_backup::error::Kind;
  switch (error.kind()) {
    case Kind::WrongPassphrase:
      return ServerApiError(ids, 403, "backup_passphrase_invalid", error.what());
    case Kind::NoBackupSet:
    case Kind::NoManifest:
      return ServerApiError(ids, 404, "not_found", error.what());
    case Kind::RestoreTargetNotEmpty:
      return ServerApiError(ids, 409, "backup_restore_target_not_empty",
                            std::string(error.what()) + " \u2014 move or delete it, then retry");
    // Kinds not named above, including ones added later, end up here as a 500.
    default:
      return ServerApiError(ids, 500, "backup_failed", error.what());
  }
}

// Throws when the report's text is not valid JSON; run_operation, which gets this function as its
// to_json, catches that.
json run_report_json(const engine::RunReport& report) { return json::parse(report.to_json()); }
json restore_report_json(const engine::RestoreReport& report) { return json::parse(report.to_json()); }

// NOLINTNEXTLINE(performance-unnecessary-value-param): the signature every route handler has
void passphrase_generate(const ExchangePtr& ex, Respond respond) {
  // The service itself is not used here; the call is made for its two refusals.
  auto service = service_for(ex);
  if (auto* refused = std::get_if<http::Response>(&service)) return respond(std::move(*refused));
  std::string phrase;
  try {
    phrase = mivo_backup::phrase::generate();
  } catch (const std::exception& e) {
    return respond(ServerApiError(ex->ids, 500, "backup_failed", e.what()).to_response());
  }
  // Counts the separators and adds one, which relies on single spaces between words: "red fox den"
  // has two spaces and gives 3.
  std::uint64_t words = 1;
  for (const char c : phrase) words += c == ' ';
  respond(ex->ids.data(json{{"passphrase", phrase}, {"wordCount", words}}));
}

void status(const ExchangePtr& ex, Respond respond) {
  auto service = service_for(ex);
  if (auto* refused = std::get_if<http::Response>(&service)) return respond(std::move(*refused));
  // There is no body or passphrase to read and no busy or throttled outcome to map, so status
  // calls the pool itself instead of using prepare and run_operation.
  ex->state->blocking->run(
      [service = std::get<0>(std::move(service))] { return service->status(); },
      [ex, respond = std::move(respond)](Outcome<engine::BackupStatusReport> pooled) {
        if (auto* report = std::get_if<0>(&pooled))
          return continue_request(*ex, respond,
                                  [&](const Respond& reply) { reply(ex->ids.data(report->to_json())); });
        // With the report ruled out, one of the two failure types is left, and this picks the text
        // of whichever it is.
        const std::string why = std::holds_alternative<TaskFailure>(pooled)
                                    ? std::get<TaskFailure>(pooled).description
                                    : std::get<store::StoreServiceError>(pooled).what();
        respond(ServerApiError(ex->ids, 500, "backup_failed", "backup task failed: " + why).to_response());
      });
}

void run(const ExchangePtr& ex, Respond respond) {
  auto p = prepare(ex, respond);
  if (!p) return;
  run_operation<engine::RunReport>(
      ex, std::move(respond),
      [service = std::move(p->service), phrase = std::move(p->passphrase)] { return service->run(phrase); },
      run_report_json);
}

void verify(const ExchangePtr& ex, Respond respond) {
  auto p = prepare(ex, respond);
  if (!p) return;
  // A missing or blank manifestName reaches the service as nullopt, which leaves the choice of
  // manifest to it.
  run_operation<engine::VerifyReport>(
      ex, std::move(respond),
      [service = std::move(p->service), phrase = std::move(p->passphrase),
       manifest = trimmed_field(p->body, "manifestName")] { return service->verify(phrase, manifest); },
      verify_json);
}

void restore(const ExchangePtr& ex, Respond respond) {
  auto p = prepare(ex, respond);
  if (!p) return;
  // An absent or blank target is accepted like "staging"; any other value is refused before work
  // is queued.
  if (const auto target = trimmed_field(p->body, "target"); target && *target != "staging")
    return respond(ServerApiError(ex->ids, 400, "invalid_request",
                                  "target must be \"staging\" (got \"" + *target +
                                      "\") \u2014 restoring in place is the host's job")
                       .to_response());
  std::optional<std::filesystem::path> set_dir;
  if (const auto requested = trimmed_field(p->body, "setDir")) {
    // A client may restore only from sets kept under the configured backup directory.
    set_dir = p->service->set_dir_inside(*requested);
    // This has to end the request: passed on as nullopt, a rejected directory would look the same
    // to the service as a request that named none.
    if (!set_dir)
      return respond(ServerApiError(ex->ids, 400, "invalid_request",
                                    "setDir must lie inside the configured backup directory")
                         .to_response());
  }
  // The service and the phrase are moved out of p while the body stays whole, so manifestName can
  // still be read from it. set_dir_inside had to be called earlier, while p still held the
  // service.
  run_operation<engine::RestoreReport>(
      ex, std::move(respond),
      [service = std::move(p->service), phrase = std::move(p->passphrase), set_dir = std::move(set_dir),
       manifest = trimmed_field(p->body, "manifestName")] {
        return service->restore(set_dir, phrase, manifest);
      },
      restore_report_json);
}

}  // namespace mivo_server::routes::backup

namespace mivo_server::routes {

// The three routes that read a passphrase from the body are POSTs; so is passphrase/generate,
// though it does not look at its body.
void add_backup_routes(RouteTable& t) {
  using namespace backup;
  t.add("POST", "/backup/run", run);
  t.add("GET", "/backup/status", status);
  t.add("POST", "/backup/restore", restore);
  t.add("POST", "/backup/verify", verify);
  t.add("POST", "/backup/passphrase/generate", passphrase_generate);
}

}  // namespace mivo_server::routes
