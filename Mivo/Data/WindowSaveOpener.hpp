// WindowSaveOpener: how the window opens a save a screen names, for WindowNavigation, which
// forwards to it; the window controller implements it, since opening a save also decides the
// inspector and may fetch the save. Main thread only.
#pragma once

#include <QString>

namespace mivo {

class WindowSaveOpener {
 public:
  // Shows the save, fetching it first when the window has not loaded it.
  virtual void openSaveFetchingIfNeeded(const QString& id) = 0;
  // Shows a loaded save in the inspector.
  virtual void openSaveInInspector(const QString& id) = 0;

 protected:
  ~WindowSaveOpener() = default;
};

}  // namespace mivo
