#include "Capture/QtClipboardSource.hpp"

#include "Capture/X11ClipboardText.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace mivo {

QtClipboardSource::QtClipboardSource(QObject* parent) : QObject(parent) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    connect(clipboard, &QClipboard::dataChanged, this, [this] { ++changes_; });
}

std::optional<QString> QtClipboardSource::text(qsizetype longest) const {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return std::nullopt;
  if (!clipboard->ownsClipboard() && QGuiApplication::platformName() == QLatin1String("xcb")) {
    // A UTF-8 character takes at most three bytes for each UTF-16 unit it makes.
    X11ClipboardText read = readX11ClipboardText(3 * longest);
    if (read.kind != X11ClipboardText::Kind::text || read.text.size() > longest) return std::nullopt;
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
