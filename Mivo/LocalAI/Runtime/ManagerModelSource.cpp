/*
 * Takes a fresh snapshot from the model manager for each query and stores none, so two calls in a
 * row can give different answers. With no manager attached the queries give false or nothing and a
 * refresh ends at once.
 */
#include "LocalAI/Runtime/ManagerModelSource.hpp"

#include <qcoro/qcorofuture.h>

#include "LocalAI/Models/OfflineModelManager.hpp"

namespace mivo {

bool ManagerModelSource::isEnabled() const { return manager_ && manager_->snapshot().isEnabled; }

bool ManagerModelSource::isReady() const {
  if (!manager_) return false;
  const OfflineModelSnapshot snapshot = manager_->snapshot();
  return snapshot.state.kind == ModelState::Kind::ready && snapshot.installedVersion.has_value();
}

QCoro::Task<void> ManagerModelSource::refresh() {
  if (!manager_) co_return;
  QFuture<void> refreshing = manager_->refresh();
  co_await refreshing;
}

std::optional<OnDeviceInstallation> ManagerModelSource::installation() const {
  if (!manager_) return std::nullopt;
  const OfflineModelSnapshot snapshot = manager_->snapshot();
  // The same test as isReady(), made on the one snapshot that also supplies the version and the
  // variant.
  if (snapshot.state.kind != ModelState::Kind::ready || !snapshot.installedVersion) return std::nullopt;
  const std::optional<QString> weights = manager_->installedWeightsPath();
  if (!weights) return std::nullopt;
  return OnDeviceInstallation{*snapshot.installedVersion, model_variant::rawValue(snapshot.selectedModel),
                              *weights};
}

}  // namespace mivo
