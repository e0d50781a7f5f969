// The surroundings of a record service's tests over a test server (a running mivo-zuvaduv or a
// scripted stub): self-host mode at the server's address, the dynamic API, the local cache and a
// clock the test can set; and the count of the requests a stub received. A fixture built on it
// declares its services after it and `ends` last. Test main thread only.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "PoolWorkEnd.hpp"
#include "TestSupport.hpp"

namespace mivo::testing {

struct ServiceFixture {
  ServiceFixture(const QString& baseURL, const std::optional<QString>& fingerprint) {
    env.useSelfHost(baseURL, fingerprint, kServerToken);
  }
  ServiceFixture(const ServiceFixture&) = delete;
  ServiceFixture& operator=(const ServiceFixture&) = delete;

  // `fakeNow` when set, else the wall clock; seconds since 1970.
  double now() const {
    return fakeNow ? *fakeNow : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  }

  Environment env;
  V2DynamicAPI dynamic{*env.client};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  std::optional<double> fakeNow;
};

// How many requests with `method` whose target starts with `pathPrefix` the stub received.
inline int countRequests(const FakeHttpServer& server, const QByteArray& method,
                         const QByteArray& pathPrefix = {}) {
  int n = 0;
  for (const RecordedRequest& r : server.requests) n += r.method == method && r.target.startsWith(pathPrefix);
  return n;
}

}  // namespace mivo::testing
