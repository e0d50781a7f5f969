// LinuxDesktopControl: DesktopControl on a Linux desktop. Applications start from their desktop
// entries through `gio launch`, web addresses open with `xdg-open`, the appearance switches
// GNOME's "color-scheme" through `gsettings`, the front window is minimised or maximised through
// the window manager (X11FrontWindow) and playback toggles the first MPRIS player on the
// session bus. Programs run with fixed argument vectors, never through a shell. stop() (the quit)
// kills the programs still running and ends the calls under way, each answering false before it
// returns; so does the destructor. Main thread.
#pragma once

#include <QStringList>

#include "Data/OutsideWaits.hpp"
#include "Voice/DesktopControl.hpp"

namespace mivo {

class LinuxDesktopControl final : public DesktopControl {
 public:
  // The folders searched for desktop entries; the XDG data folders' "applications" when empty.
  explicit LinuxDesktopControl(QStringList applicationFolders = {});
  LinuxDesktopControl(const LinuxDesktopControl&) = delete;
  LinuxDesktopControl& operator=(const LinuxDesktopControl&) = delete;
  ~LinuxDesktopControl() override;

  // Ends the programs and calls under way, and every later one at once.
  void stop();

  QCoro::Task<bool> openApplication(QString name) override;
  QCoro::Task<bool> openURL(QUrl url) override;
  QCoro::Task<bool> toggleDarkMode() override;
  QCoro::Task<bool> changeFrontWindow(WindowAction action) override;
  QCoro::Task<bool> togglePlayback() override;
  std::optional<QString> frontmostApplication() const override;

  // The desktop entry file of the application `name`, when one is installed and shown.
  std::optional<QString> desktopEntryFor(const QString& name) const;

 private:
  QStringList folders_;
  OutsideWaits waits_;  // the programs' and the bus calls' waits
};

// Runs `program` (found on PATH) with `arguments` and answers whether it exited with status 0; the
// end of `waits` kills it and answers false.
QCoro::Task<bool> runDesktopProgram(QString program, QStringList arguments, OutsideWaits::Ref waits,
                                    QByteArray* output = nullptr);

}  // namespace mivo
