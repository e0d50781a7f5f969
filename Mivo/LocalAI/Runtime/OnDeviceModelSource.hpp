// What the on-device analyzer reads of the model manager: whether offline AI is switched on,
// whether an installation is ready, a refresh of that state, and the installation itself (its
// version, the selected variant and its model file). Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

namespace mivo {

struct OnDeviceInstallation {
  QString version;    // the installed version label
  QString variantID;  // the selected variant's identifier
  QString modelFile;  // "model.gguf" or the first part of a split model, in the variant's folder
};

class OnDeviceModelSource {
 public:
  virtual ~OnDeviceModelSource() = default;
  // The user default "smartImport.offlineAI.enabled" (missing: false).
  virtual bool isEnabled() const = 0;
  // The manager's state is ready and it has an installed version.
  virtual bool isReady() const = 0;
  // Re-examines the installation; state and installation are current when it returns.
  virtual QCoro::Task<void> refresh() = 0;
  // The ready installation, none otherwise.
  virtual std::optional<OnDeviceInstallation> installation() const = 0;
};

}  // namespace mivo
