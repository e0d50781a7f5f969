#include "Capture/QtClipboardSource.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace mivo {

QtClipboardSource::QtClipboardSource(QObject* parent) : QObject(parent) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    connect(clipboard, &QClipboard::dataChanged, this, [this] { ++changes_; });
}

std::optional<QString> QtClipboardSource::text() const {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasText()) return std::nullopt;
  return data->text();
}

bool QtClipboardSource::copiedHere() const {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard && clipboard->ownsClipboard();
}

}  // namespace mivo
