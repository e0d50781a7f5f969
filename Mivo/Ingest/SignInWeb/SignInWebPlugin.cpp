// The sign-in web engine plugin: the one library of the application that links the web engine.
#include <QObject>

#include "Ingest/SignInWebEngine.hpp"
#include "SignInWebProfile.hpp"

namespace mivo {

class SignInWebPlugin final : public QObject, public SignInWebEngine {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID MIVO_SIGN_IN_WEB_ENGINE_IID)
  Q_INTERFACES(mivo::SignInWebEngine)

 public:
  std::unique_ptr<SignInWebStore> openStore(const QString& storageName, const QString& userAgent,
                                            const QString& storageFolder) override {
    return std::make_unique<SignInWebProfile>(storageName, userAgent, storageFolder);
  }
};

}  // namespace mivo

#include "SignInWebPlugin.moc"
