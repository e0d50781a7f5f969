// MivoKeymap: the user's Vim key remaps in keymap.json under the application's data folder.
// Loads the "normal" and "visual" maps once (a file of the wrong shape leaves them empty and
// says why in lastError), writes a commented default when no file exists, and answers the key
// the editor should act on. Main thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace mivo {

enum class VimMode { normal, insert, visual };

class MivoKeymap {
 public:
  // The file "keymap.json" in `folder` (created when missing). Loads, then writes the default.
  explicit MivoKeymap(const QString& folder);

  void reload();
  void writeDefaultKeymap();
  QString remappedKey(const QString& key, VimMode mode) const;

  QString keymapFilePath() const { return path_; }
  const std::optional<QString>& lastError() const { return lastError_; }

  static QByteArray defaultKeymapText();

 private:
  QString path_;
  QHash<QString, QString> normal_, visual_;
  std::optional<QString> lastError_;
};

}  // namespace mivo
