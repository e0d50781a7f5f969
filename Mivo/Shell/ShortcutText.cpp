/*
 * Normalises a QML shortcut value to a QKeySequence, then writes that in the platform's native
 * form.
 */
#include "Shell/ShortcutText.hpp"

#include <QKeySequence>

namespace mivo {

QString ShortcutText::of(const QVariant& shortcut) {
  QKeySequence keys;
  if (shortcut.metaType() == QMetaType::fromType<QKeySequence>()) {
    keys = shortcut.value<QKeySequence>();
  } else if (shortcut.metaType() == QMetaType::fromType<QString>()) {
    keys = QKeySequence::fromString(shortcut.toString(), QKeySequence::PortableText);
  } else if (bool isNumber = false; shortcut.isValid()) {
    const int standard = shortcut.toInt(&isNumber);
    // A failed conversion or UnknownKey (0) leaves the sequence empty, so the returned text is
    // empty too.
    if (isNumber && standard > 0) keys = QKeySequence(static_cast<QKeySequence::StandardKey>(standard));
  }
  return keys.toString(QKeySequence::NativeText);
}

}  // namespace mivo
