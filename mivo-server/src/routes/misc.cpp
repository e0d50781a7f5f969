#include "mivo_server/routes.hpp"

namespace mivo_server::routes::misc {

void health(const ExchangePtr& ex, Respond respond) {
  respond(ex->ids.raw(
      200, {{"apiVersion", "v2"}, {"mode", "self-hosted"}, {"service", "mivo-server"}, {"status", "ok"}}));
}

void self_host_stats(const ExchangePtr& ex, Respond respond) {
  respond(ex->ids.data(ex->state->metrics->snapshot()));
}

}  // namespace mivo_server::routes::misc
