// XdgAutostartLoginItem: the login item as an XDG autostart entry, "<id>.desktop" in the
// "autostart" folder of $XDG_CONFIG_HOME (~/.config when unset). Turning it on writes the entry
// atomically; turning it off removes it. Main thread.
#pragma once

#include <QString>

#include "Settings/LoginItemService.hpp"

namespace mivo {

class XdgAutostartLoginItem : public LoginItemService {
 public:
  // `program` is the executable the entry starts; `id` names the entry's file.
  XdgAutostartLoginItem(QString id, QString program);

  LoginItemStatus status() const override;
  void registerItem() override;
  void unregisterItem() override;

  // The entry's path, read from the environment at each call.
  QString entryPath() const;
  // One argument of an entry's Exec line, quoted when it holds a reserved character.
  static QString quotedExecArgument(const QString& argument);

 private:
  QString id_;
  QString program_;
};

}  // namespace mivo
