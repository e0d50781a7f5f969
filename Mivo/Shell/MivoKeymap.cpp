/*
 * Loads per-mode key remaps from a JSON file into two hash tables and looks keys up in them. The
 * constructor fixes the order: create the folder, load, then write the default if no file is
 * there. A first run thus works with empty maps, which is also what the default file holds.
 */
#include "Shell/MivoKeymap.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace mivo {

namespace {

// An object whose every value is text, or none. Only one character to one character remaps: a
// key is handled alone, so any other entry could never match, or would stand for several keys.
std::optional<QHash<QString, QString>> stringMap(const QJsonValue& value) {
  // One value that is not text voids the whole map, while an entry of the wrong length is only
  // skipped: {"j": "k", "gg": "G"} gives j to k alone, {"j": 1} gives none. Length counts UTF-16
  // units, so a character that needs two is skipped too.
  if (!value.isObject()) return std::nullopt;
  QHash<QString, QString> map;
  const QJsonObject object = value.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().isString()) return std::nullopt;
    const QString to = it.value().toString();
    if (it.key().size() == 1 && to.size() == 1) map.insert(it.key(), to);
  }
  return map;
}

}  // namespace

MivoKeymap::MivoKeymap(const QString& folder) : path_(QDir(folder).filePath(QStringLiteral("keymap.json"))) {
  QDir().mkpath(folder);
  reload();
  writeDefaultKeymap();
}

QByteArray MivoKeymap::defaultKeymapText() {
  return QByteArrayLiteral(
      "{\n"
      "  \"_comment\": \"Vim key remaps for Mivo's editor. Single-character only. Restart Mivo (or call "
      "MivoKeymap.shared.reload) after editing.\",\n"
      "  \"normal\": {},\n"
      "  \"visual\": {}\n"
      "}");
}

void MivoKeymap::reload() {
  // Cleared first, so every early return below leaves no remaps from an earlier load.
  normal_.clear();
  visual_.clear();
  lastError_.reset();
  QFile file(path_);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    lastError_ = file.errorString();
    return;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) {
    lastError_ = error.errorString();
    return;
  }
  if (!document.isObject()) {
    lastError_ = QStringLiteral("keymap.json must be a JSON object");
    return;
  }
  const QJsonObject root = document.object();
  // Each section falls back to an empty map by itself, so an unusable "visual" does not cost the
  // "normal" remaps.
  normal_ = stringMap(root.value(QStringLiteral("normal"))).value_or(QHash<QString, QString>{});
  visual_ = stringMap(root.value(QStringLiteral("visual"))).value_or(QHash<QString, QString>{});
}

void MivoKeymap::writeDefaultKeymap() {
  // An existing file is left untouched, even one that failed to load, so the user's edits survive.
  if (QFile::exists(path_)) return;
  // `QSaveFile` puts the file in place only on `commit`, so a failed write leaves no half-written
  // keymap.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(defaultKeymapText());
  file.commit();
}

QString MivoKeymap::remappedKey(const QString& key, VimMode mode) const {
  switch (mode) {
    case VimMode::insert:
      return key;
    case VimMode::normal:
      // One lookup, not a chain: with j to k and k to j the two keys swap. A key without an entry
      // stands for itself.
      return normal_.value(key, key);
    case VimMode::visual:
      return visual_.value(key, key);
  }
  return key;
}

}  // namespace mivo
