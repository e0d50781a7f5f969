/*
 * Turns a caught exception into what logs and messages need: a type name, a short diagnostic code,
 * a number, a sentence, or whether the server was out of reach. Each function rethrows the pointer
 * and lets the handlers pick the type, so the pointer must not be null. diagnosticCode tries
 * request errors first, then decoding errors, and falls back to the type name.
 */
#include "Bookmarks/BookmarkServiceError.hpp"

#include "Bookmarks/AskRecords.hpp"
#include "Data/CloudIdentity.hpp"
#include "Data/CoreClientFactory.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/JSONCoding.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2Errors.hpp"
#include "Data/V2JSONValue.hpp"
#include "MivoCore/HostAdapters.hpp"
#include "MivoCore/Records.hpp"

namespace mivo {

namespace {

// Joins the kind of mismatch with the path where decoding stopped, so the code tells which field
// was at fault without quoting its value.
QString decodingCode(const coding::JSONDecodingError& error) {
  using Kind = coding::JSONDecodingError::Kind;
  switch (error.kind()) {
    case Kind::typeMismatch:
      return QStringLiteral("type_mismatch_") + coding::codingPathString(error.codingPath());
    case Kind::valueNotFound:
      return QStringLiteral("value_not_found_") + coding::codingPathString(error.codingPath());
    case Kind::keyNotFound:
      return QStringLiteral("missing_") + coding::codingPathString(error.codingPath());
    case Kind::dataCorrupted:
      return QStringLiteral("data_corrupted_") + coding::codingPathString(error.codingPath());
  }
  // Reached only by a value outside the enumerators; having no default label lets the compiler
  // warn when a new kind is not handled.
  return {};
}

// Gives a request error a compact code, with the status where one helps: a 404 without a server
// code becomes http_404_unknown.
QString requestLayerCode(const V2ProductionAPIError& error) {
  using Case = V2ProductionAPIError::Case;
  switch (error.errorCase()) {
    case Case::transport:
      return QStringLiteral("v2_transport_%1").arg(error.statusCode());
    case Case::invalidMutationMethod:
      return QStringLiteral("invalid_mutation_method");
    case Case::http:
      return QStringLiteral("http_%1_%2")
          .arg(error.statusCode())
          .arg(error.code().value_or(QStringLiteral("unknown")));
    case Case::decoding:
      // The null check is needed because rethrowing a null exception_ptr is undefined behaviour.
      // With an underlying error, the code describes that error instead of the request.
      return error.underlying() ? diagnosticCodeForDecodingError(error.underlying())
                                : QStringLiteral("unknown");
    case Case::unauthenticated:
      return QStringLiteral("unauthenticated");
    case Case::invalidURL:
      return QStringLiteral("invalid_url");
    case Case::invalidResponse:
      return QStringLiteral("invalid_response");
    case Case::serverNotRunning:
      return QStringLiteral("server_not_running");
    case Case::responseTooLarge:
      return QStringLiteral("response_too_large");
  }
  return {};
}

}  // namespace

// Returns string literals, so nothing is allocated and the pointer stays valid after the exception
// is gone.
const char* BookmarkServiceError::what() const noexcept {
  return case_ == Case::invalidResponse ? "Invalid response from server" : "Not signed in";
}

// The names are fixed strings, so they do not depend on how a compiler spells type names. Handlers
// are tried from top to bottom: a new type derived from std::exception needs its handler above
// that one, as std::bad_alloc has, or it is reported as std.exception.
QString errorTypeName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BookmarkServiceError&) {
    return QStringLiteral("Mivo.BookmarkServiceError");
  } catch (const AskMivoV2Error&) {
    return QStringLiteral("Mivo.AskMivoV2Error");
  } catch (const V2ProductionAPIError&) {
    return QStringLiteral("Mivo.V2ProductionAPIError");
  } catch (const V2BookmarkMigrationError&) {
    return QStringLiteral("Mivo.V2BookmarkMigrationError");
  } catch (const V2FeedPagerStopped&) {
    return QStringLiteral("Mivo.V2FeedPagerStopped");
  } catch (const ServiceClosed&) {
    return QStringLiteral("Mivo.ServiceClosed");
  } catch (const MivoCoreClientError&) {
    return QStringLiteral("Mivo.MivoCoreClientError");
  } catch (const V2DynamicAPIError&) {
    return QStringLiteral("Mivo.V2DynamicAPIError");
  } catch (const V2EncodingError&) {
    return QStringLiteral("Mivo.V2EncodingError");
  } catch (const coding::JSONDecodingError&) {
    return QStringLiteral("Mivo.JSONDecodingError");
  } catch (const IdentityError&) {
    return QStringLiteral("Mivo.IdentityError");
  } catch (const MivoCore::MivoError&) {
    return QStringLiteral("MivoCore.MivoError");
  } catch (const MivoCore::HostError&) {
    return QStringLiteral("MivoCore.HostError");
  } catch (const MivoCore::URLSessionError&) {
    return QStringLiteral("MivoCore.URLSessionError");
  } catch (const std::bad_alloc&) {
    return QStringLiteral("std.bad_alloc");
  } catch (const std::exception&) {
    return QStringLiteral("std.exception");
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

// An error that is not a decoding error gets its type name, so the result still says something
// useful.
QString diagnosticCodeForDecodingError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const coding::JSONDecodingError& decoding) {
    return decodingCode(decoding);
  } catch (...) {
    return errorTypeName(error);
  }
}

// Only request errors are handled here; the rest take the decoding route.
QString diagnosticCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const V2ProductionAPIError& requestError) {
    return requestLayerCode(requestError);
  } catch (...) {
    return diagnosticCodeForDecodingError(error);
  }
}

// The number is the enumerator's value, so reordering one of these enums changes the codes
// reported. Types without a handler here give 0, which an enumerator may also have, so the code
// has to be read together with the name.
std::pair<QString, long> errorDomainAndCode(const std::exception_ptr& error) {
  long code = 0;
  try {
    std::rethrow_exception(error);
  } catch (const MivoCore::MivoError& core) {
    code = static_cast<long>(core.errorCase());
  } catch (const V2ProductionAPIError& request) {
    code = static_cast<long>(request.errorCase());
  } catch (const BookmarkServiceError& service) {
    code = static_cast<long>(service.errorCase());
  } catch (...) {
  }
  return {errorTypeName(error), code};
}

// Picks the most specific wording available: the request error's sentence, then a service error's
// own message, then a sentence for a general exception. The std::exception handler has to stay
// below the more specific ones.
QString localizedDescription(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const V2ProductionAPIError& request) {
    return failureSentence(request);
  } catch (const ServiceError& service) {
    return service.userMessage();
  } catch (const std::exception& other) {
    return failureSentence(other);
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

// True only when no answer came from a server. An HTTP error such as 503 is an answer and gives
// false, so a search then fails instead of using the cache, and a change refresh returns false
// instead of throwing.
bool isTransportFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const V2ProductionAPIError& request) {
    return request.errorCase() == V2ProductionAPIError::Case::transport ||
           request.errorCase() == V2ProductionAPIError::Case::serverNotRunning;
  } catch (...) {
    return false;
  }
}

}  // namespace mivo
