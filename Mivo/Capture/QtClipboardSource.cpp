/*
 * Counts the clipboard's changes and reads its text under a bound, choosing the road by platform
 * and by who owns the clipboard. Only the road through QClipboard measures a text after it has
 * been fetched whole.
 */
#include "Capture/QtClipboardSource.hpp"

#include "Capture/WaylandClipboardText.hpp"
#include "Capture/X11ClipboardText.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace mivo {

QtClipboardSource::QtClipboardSource(QObject* parent) : QObject(parent) {
  // Without a clipboard nothing is connected and the count stays at 0.
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    connect(clipboard, &QClipboard::dataChanged, this, [this] { ++changes_; });
}

std::optional<QString> QtClipboardSource::text(qsizetype longest) const {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return std::nullopt;
  const QString platform = QGuiApplication::platformName();
  const bool x11 = platform == QLatin1String("xcb");
  if (!clipboard->ownsClipboard() && (x11 || platform == QLatin1String("wayland"))) {
    // A UTF-8 character takes at most three bytes for each UTF-16 unit it makes.
    ClipboardTextRead read = x11 ? readX11ClipboardText(3 * longest) : readWaylandClipboardText(3 * longest);
    // The byte bound alone is not enough: with `longest` 100 it lets 300 bytes through, which as
    // ASCII make 300 units, so the length is checked again.
    if (read.kind != ClipboardTextRead::Kind::text || read.text.size() > longest) return std::nullopt;
    return std::move(read.text);
  }
  // A copy made here is in this process's memory already.
  const QMimeData* data = clipboard->mimeData();
  if (!data || !data->hasText()) return std::nullopt;
  QString text = data->text();
  if (text.size() > longest) return std::nullopt;
  return text;
}

bool QtClipboardSource::copiedHere() const {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard && clipboard->ownsClipboard();
}

}  // namespace mivo
