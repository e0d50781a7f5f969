// The web engine of the sign-in windows, which lives in a plugin of its own: the application
// starts without the web engine's libraries, and the first sign-in window (or the first use of
// the sign-in profile's cookies) loads them. The plugin makes the one persistent web profile of
// the windows, its cookies mirrored as a `SignInCookieSource`. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QtPlugin>
#include <memory>
#include <stdexcept>

#include "Ingest/SignInCookieSource.hpp"

namespace mivo {

// The sign-in windows' web profile and its cookies.
class SignInWebStore : public SignInCookieSource {
 public:
  // The profile the windows' web views show their pages in (a QML WebEngineProfile).
  virtual QObject* profile() const = 0;
};

// The web engine could not be loaded; what() says why.
class SignInWebUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SignInWebEngine {
 public:
  virtual ~SignInWebEngine() = default;
  // The persistent profile named `storageName` (kept apart from any other, cookies kept across
  // restarts) whose pages send `userAgent`; its data under `storageFolder` (empty: the web
  // engine's own folder for the name). Its cookies are loaded once and followed from then on.
  virtual std::unique_ptr<SignInWebStore> openStore(const QString& storageName, const QString& userAgent,
                                                    const QString& storageFolder) = 0;
};

// What the application sets before its application object so that the web engine, loaded later,
// draws in the windows' graphics: where the windows draw with OpenGL, contexts shared with it.
// Windows drawn in software share none (a shared context would load the OpenGL driver at the
// start, for an emulated one tens of megabytes, that no window uses); the web engine then
// composes its pages in software.
void prepareSignInWebEngine(bool windowsUseOpenGL);

// Loads the plugin on first use, from beside the executable, from ../lib/mivo next to it (an
// installed application) or from the build tree, and keeps it loaded to the process end (the web
// engine is never unloaded). A failed load is tried again at the next use. Main thread.
class SignInWebEngineLoader {
 public:
  // Throws SignInWebUnavailable when no place holds a plugin that loads.
  SignInWebEngine& engine();

 private:
  SignInWebEngine* engine_ = nullptr;  // the plugin's instance, which Qt keeps
};

}  // namespace mivo

#define MIVO_SIGN_IN_WEB_ENGINE_IID "com.mivo.SignInWebEngine/1"
Q_DECLARE_INTERFACE(mivo::SignInWebEngine, MIVO_SIGN_IN_WEB_ENGINE_IID)
