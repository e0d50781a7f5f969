/*
 * Reads the clipboard when asked and passes a web address on to the copied-link prompt's own save.
 */
#include "Capture/PastedLink.hpp"

#include "Capture/ClipboardSource.hpp"
#include "Capture/ClipboardWatcher.hpp"
#include "Library/ClipboardLinkWatcher.hpp"

namespace mivo {

PastedLink::PastedLink(ClipboardSource& clipboard, ClipboardLinkWatcher& prompt, QObject* parent)
    : QObject(parent), clipboard_(clipboard), prompt_(prompt) {}

bool PastedLink::save() {
  // The limit exceeds the longest address, leaving room for surrounding blanks.
  const std::optional<QString> text = clipboard_.text(kLongestCopiedAddress + kLongestAddressPadding);
  const std::optional<QString> url = text ? copiedWebAddress(*text) : std::nullopt;
  if (!url) return false;
  prompt_.saveLink(*url);
  return true;
}

}  // namespace mivo
