// The user's sentence for an ingest that failed, and whether one more attempt is worthwhile.
// `savedLogin`: whether the ingest cookie file holds a login. Pure; any thread.
#pragma once

#include <QString>
#include <exception>

namespace mivo::ingest {

QString userMessage(const std::exception& error, bool savedLogin);
bool isRetryableFailure(const std::exception& error, bool savedLogin);

}  // namespace mivo::ingest
