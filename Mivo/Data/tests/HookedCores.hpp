// Real core clients for tests that watch or hold back the core's requests: each request runs
// `before` on its thread before it is sent; each answer is shown to the factory's page bodies, as
// the application's transport shows it, then to `after`, before the core reads it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Data/CoreClientFactory.hpp"
#include "MivoCore/HostAdapters.hpp"

namespace mivo::testing {

struct CoreRequestHooks {
  std::function<void(const MivoCore::FfiHttpRequest&)> before;
  std::function<void(const MivoCore::FfiHttpRequest&, const MivoCore::FfiHttpResponse&)> after;
};

class HookedTransport : public MivoCore::FfiHttpTransport {
 public:
  HookedTransport(std::shared_ptr<MivoCore::FfiHttpTransport> inner, std::shared_ptr<FeedPageBodies> bodies,
                  CoreRequestHooks hooks)
      : inner_(std::move(inner)), bodies_(std::move(bodies)), hooks_(std::move(hooks)) {}

  MivoCore::FfiHttpResponse execute(const MivoCore::FfiHttpRequest& request) override {
    if (hooks_.before) hooks_.before(request);
    MivoCore::FfiHttpResponse response = inner_->execute(request);
    if (bodies_)
      bodies_->received(
          request.method, request.url, response.status,
          std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
    if (hooks_.after) hooks_.after(request, response);
    return response;
  }

 private:
  const std::shared_ptr<MivoCore::FfiHttpTransport> inner_;
  const std::shared_ptr<FeedPageBodies> bodies_;
  const CoreRequestHooks hooks_;
};

inline CoreClientFactory::Builder hookedCores(CoreRequestHooks hooks) {
  return [hooks = std::move(hooks)](
             const CoreClientConfig& config) -> std::shared_ptr<CoreClientFactory::Client> {
    const auto text = [](const std::optional<QString>& value) -> std::optional<std::string> {
      if (!value) return std::nullopt;
      return value->toStdString();
    };
    auto session = std::make_shared<MivoCore::CurlURLSession>(
        MivoCore::URLSessionConfiguration{text(config.pinnedCertSha256), config.cutoff});
    auto transport = std::make_shared<HookedTransport>(
        std::make_shared<MivoCore::URLSessionTransport>(std::move(session)), config.pageBodies, hooks);
    return MivoCore::makeClient(config.baseURL.toStdString(), "macos", "2.4", config.storePath.toStdString(),
                                nullptr, std::nullopt, std::move(transport), text(config.bearerToken),
                                text(config.pinnedCertSha256),
                                []() -> std::string { throw std::runtime_error("no cloud token"); });
  };
}

}  // namespace mivo::testing
