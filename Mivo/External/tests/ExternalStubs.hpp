// Test support of the external lookups: one loopback stub standing in for every outside host
// (cloud, TMDB, Google Books, Spotify), answering by request path, and the lookup service over
// a test environment whose host settings point at it.
#pragma once

#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Data/SelfHostSecretStore.hpp"
#include "External/ExternalMetadataService.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"

// Compares two JSON values, printing both when they differ.
#define JSON_COMPARE(actual, expected)                                                                      \
  do {                                                                                                      \
    const std::optional<std::string> jsonDifference_ = mivo::testing::jsonDifference((actual), (expected)); \
    QVERIFY2(!jsonDifference_, jsonDifference_ ? jsonDifference_->c_str() : "");                            \
  } while (0)

namespace mivo::testing {

// Both values printed when they differ; nothing when they are equal.
inline std::optional<std::string> jsonDifference(const nlohmann::json& actual,
                                                 const nlohmann::json& expected) {
  if (actual == expected) return std::nullopt;
  return actual.dump() + " != " + expected.dump();
}

// Answers by the first route whose prefix the request target starts with; 404 otherwise.
class ExternalStub {
 public:
  using Handler = std::function<ScriptedAnswer(const RecordedRequest&)>;
  ExternalStub()
      : server([this](const RecordedRequest& request) {
          for (const auto& [prefix, handler] : routes)
            if (request.target.startsWith(prefix)) return handler(request);
          return ScriptedAnswer(404, R"({"error":"no route"})");
        }) {}
  void on(const QByteArray& prefix, Handler handler) { routes.append({prefix, std::move(handler)}); }
  void on(const QByteArray& prefix, int status, const QByteArray& body) {
    on(prefix, [status, body](const RecordedRequest&) { return ScriptedAnswer(status, body); });
  }
  QString host() const {
    QString base = server.baseURL();
    base.chop(3);  // "/v2"
    return base;
  }
  QList<RecordedRequest> requestsTo(const QByteArray& prefix) const {
    QList<RecordedRequest> out;
    for (const auto& r : server.requests)
      if (r.target.startsWith(prefix)) out.append(r);
    return out;
  }

  QList<QPair<QByteArray, Handler>> routes;
  FakeHttpServer server;
};

struct ExternalFixture {
  ExternalFixture() {
    for (const char* key :
         {ExternalHosts::kCloudKey, ExternalHosts::kTMDBAPIKey, ExternalHosts::kTMDBImagesKey,
          ExternalHosts::kGoogleBooksKey, ExternalHosts::kSpotifyAPIKey, ExternalHosts::kSpotifyAccountsKey,
          ExternalHosts::kSpotifyOpenKey})
      env.defaults->setString(QString::fromLatin1(key), stub.host());
    env.identity.uid = QStringLiteral("cloud-user");
    for (int i = 0; i < 50; ++i) env.identity.tokens.append(QStringLiteral("cloud-token"));
    service = std::make_unique<ExternalMetadataService>(
        ExternalMetadataService::Context{*env.defaults, *env.secrets, env.identity, env.pool});
  }
  void setKey(const char* account, const QString& value) {
    env.secrets->keychainWriteDelete(value, QString::fromLatin1(account));
  }
  nlohmann::json lookup(const QString& path, ExternalQuery query = {},
                        std::optional<nlohmann::json> body = {}) {
    return await(service->lookup(path, std::move(query), std::move(body)));
  }
  // The failure's description; fails the test when the lookup succeeds.
  QString failure(const QString& path, ExternalQuery query = {}, std::optional<nlohmann::json> body = {}) {
    try {
      lookup(path, std::move(query), std::move(body));
    } catch (const ExternalMetadataFailure& error) {
      return error.description();
    } catch (const ExternalTransportError& error) {
      return error.description();
    }
    return QStringLiteral("<no failure>");
  }

  ExternalStub stub;
  Environment env;
  std::unique_ptr<ExternalMetadataService> service;
};

}  // namespace mivo::testing
