// Makes the sign-in window of a controller from this module's view, owned by the controller (so
// it goes with it), in `engine`. Main thread.
#pragma once

class QQmlEngine;

namespace mivo {

class SignInWindowController;

void presentSignInWindow(QQmlEngine& engine, SignInWindowController& controller);

}  // namespace mivo
