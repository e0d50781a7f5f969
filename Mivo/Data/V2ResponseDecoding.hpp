// The decode step of every typed request: a 2xx status decodes the expected response type
// from the whole body, any other status becomes V2ProductionAPIError::http with the fields of
// the error body. A response type T provides `static T decodeV2(const QByteArray&)`, throwing
// on a body it cannot read. Synchronous and re-entrant.
#pragma once

#include <QByteArray>
#include <exception>
#include <type_traits>

#include "Data/V2Errors.hpp"
#include "Data/V2JSONValue.hpp"

namespace mivo {

template <class T>
T decodeResponse(const QByteArray& body, int status, V2Server server = V2Server::cloud) {
  if (status >= 200 && status <= 299) {
    try {
      if constexpr (std::is_same_v<T, V2EmptyResponse>) {
        // Any JSON body is accepted and ignored; an empty one needs no reading.
        if (!body.isEmpty()) (void)V2JSONValue::decode(body);
        return T{};
      } else {
        return T::decodeV2(body);
      }
    } catch (const std::exception&) {
      throw V2ProductionAPIError::decoding(std::current_exception(), server);
    }
  }
  const auto envelope = V2ErrorEnvelope::decode(body);
  if (!envelope) throw V2ProductionAPIError::http(status, std::nullopt, std::nullopt, std::nullopt, server);
  throw V2ProductionAPIError::http(status, envelope->effectiveCode(), envelope->message, envelope->requestId,
                                   server);
}

}  // namespace mivo
