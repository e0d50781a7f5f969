// The writes the application makes on its own (the enrichment's status and results) go through the
// core's outbox as the user's do, under an idempotency key of their own form: the server refusing
// one for good (its save was deleted meanwhile) is logged, never told or listed as a change the
// user made. Any thread.
#pragma once

#include <QString>
#include <string_view>

namespace mivo {

// Whose write a mutation is.
enum class WriteOrigin { user, background };

// A new key for one background write.
QString backgroundWriteKey();
// Whether a queued mutation's key is one of backgroundWriteKey's.
bool isBackgroundWrite(std::string_view idempotencyKey);

}  // namespace mivo
