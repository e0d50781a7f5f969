// The web engine of the sign-in windows, which lives in a plugin of its own: the application
// starts without the web engine's libraries, and the first sign-in window (or the first use of
// the sign-in profile's cookies) loads them. The plugin makes the one persistent web profile of
// the windows, its cookies mirrored as a `SignInCookieSource`. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtPlugin>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "Ingest/SignInCookieSource.hpp"

namespace mivo {

// The sign-in windows' web profile and its cookies.
class SignInWebStore : public SignInCookieSource {
 public:
  // The profile the windows' web views show their pages in (a QML WebEngineProfile).
  virtual QObject* profile() const = 0;
  // A sign-in window is about to show its pages: the cookies set from now on are kept. After a
  // clear (clearAllData) and until this, a cookie that arrives (a request of a page closed with
  // the clear, answered late) is removed at once.
  virtual void openPages() = 0;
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

// What decides whether the web engine can start in this process. Two conditions end the whole
// process at the engine's start instead of failing the call: running as root with the engine's
// sandbox on (the engine exits), and no helper program to run its pages in (a fatal error).
struct SignInWebEngineFacts {
  bool root = false;
  bool sandboxTurnedOff = false;  // QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox in the flags or arguments
  bool helperFound = true;        // QtWebEngineProcess, where the engine looks for it
  QString helperPlaces;           // where it was looked for
  static SignInWebEngineFacts ofThisProcess();
};

// Why the web engine cannot start, in the user's words; none when it can.
std::optional<QString> signInWebEngineObstacle(const SignInWebEngineFacts& facts);

// Loads the plugin on first use, from beside the executable, from ../lib/mivo next to it (an
// installed application) or from the build tree, and keeps it loaded to the process end (the web
// engine is never unloaded). A failed load is tried again at the next use. Main thread.
class SignInWebEngineLoader {
 public:
  // `facts` tells whether the engine can start; this process's own when not given.
  explicit SignInWebEngineLoader(
      std::function<SignInWebEngineFacts()> facts = &SignInWebEngineFacts::ofThisProcess)
      : facts_(std::move(facts)) {}
  // Throws SignInWebUnavailable when the engine cannot start here (the process goes on) or no
  // place holds a plugin that loads.
  SignInWebEngine& engine();

 private:
  std::function<SignInWebEngineFacts()> facts_;
  SignInWebEngine* engine_ = nullptr;  // the plugin's instance, which Qt keeps
};

}  // namespace mivo

#define MIVO_SIGN_IN_WEB_ENGINE_IID "com.mivo.SignInWebEngine/1"
Q_DECLARE_INTERFACE(mivo::SignInWebEngine, MIVO_SIGN_IN_WEB_ENGINE_IID)
