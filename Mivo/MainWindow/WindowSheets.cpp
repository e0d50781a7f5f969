#include "MainWindow/WindowSheets.hpp"

namespace mivo {

WindowSheets::WindowSheets(const WindowNavigation& navigation, AccountPort& account, NotesPort& notes,
                           ClipboardPort& clipboard, LibraryShown libraryShown, QObject* parent)
    : QObject(parent),
      navigation_(navigation),
      account_(account),
      clipboard_(clipboard),
      libraryShown_(std::move(libraryShown)),
      picker_(notes) {
  connect(&clipboard_, &ClipboardPort::changed, this, &WindowSheets::changed);
}

// Whatever shows over the content also decides whether the library keys are live.
void WindowSheets::publish() {
  Q_EMIT changed();
  Q_EMIT libraryKeysActiveChanged();
}

// A sheet the user works in (a smart collection being made, a brief being written, the library on
// its way to another backend) stays in front: a layer asked for over it is not shown, so what was
// typed there is never dismissed with it.
bool WindowSheets::frontHoldsWork() const {
  return presentedSheet_ == QLatin1String("newSmartCollection") ||
         presentedSheet_ == QLatin1String("creatorTools") || presentedSheet_ == QLatin1String("moveLibrary");
}

// One layer stands over the content at a time: the one shown last replaces the one before.
void WindowSheets::clearFront() {
  showCommandBar_ = false;
  showNewSmartCollection_ = false;
  showTemplatePicker_ = false;
  showSplitPicker_ = false;
  presentedSheet_.clear();
}

void WindowSheets::setShowCommandBar(bool show) {
  if (show && frontHoldsWork()) return;
  if (show) clearFront();
  showCommandBar_ = show;
  publish();
}

bool WindowSheets::handleEscapeKey() {
  if (!showCommandBar_) return false;
  setShowCommandBar(false);
  return true;
}

void WindowSheets::presentSheet(const QString& name) {
  if (name != QLatin1String("selfHostPairing") && name != QLatin1String("selfHostDevices") &&
      name != QLatin1String("moveLibrary") && name != QLatin1String("creatorTools"))
    return;
  if (frontHoldsWork() && name != presentedSheet_) return;
  clearFront();
  presentedSheet_ = name;
  publish();
}

void WindowSheets::dismissSheet() {
  if (presentedSheet_.isEmpty()) return;
  presentedSheet_.clear();
  showNewSmartCollection_ = false;
  showTemplatePicker_ = false;
  publish();
}

void WindowSheets::setShowNewSmartCollection(bool show) {
  if (show && frontHoldsWork() && presentedSheet_ != QLatin1String("newSmartCollection")) return;
  if (show) clearFront();
  showNewSmartCollection_ = show;
  if (show) {
    presentedSheet_ = QStringLiteral("newSmartCollection");
  } else if (presentedSheet_ == QLatin1String("newSmartCollection")) {
    presentedSheet_.clear();
  }
  publish();
}

void WindowSheets::setShowTemplatePicker(bool show) {
  if (show && frontHoldsWork()) return;
  if (show) clearFront();
  showTemplatePicker_ = show;
  if (show) {
    presentedSheet_ = QStringLiteral("templatePicker");
  } else if (presentedSheet_ == QLatin1String("templatePicker")) {
    presentedSheet_.clear();
  }
  publish();
}

void WindowSheets::templatePicked(const QString& noteID) {
  setShowTemplatePicker(false);
  Q_EMIT templateNoteChosen(noteID);
}

void WindowSheets::setShowSplitPicker(bool show) {
  if (show == showSplitPicker_) return;
  if (show && frontHoldsWork()) return;
  if (show) {
    const auto& item = navigation_.sidebarItem();
    const bool onNote = item && item->is(SidebarItem::Kind::note);
    picker_.setExcludingNoteId(onNote ? item->payload : QString());
    picker_.reset();
    clearFront();
  }
  showSplitPicker_ = show;
  publish();
}

void WindowSheets::setShowSignOutConfirmation(bool show) {
  showSignOutConfirmation_ = show;
  publish();
}

void WindowSheets::confirmSignOut() {
  showSignOutConfirmation_ = false;
  try {
    account_.signOutAndResetBackend();
  } catch (...) {  // a failed sign-out changes nothing in the window
  }
  publish();
}

QString WindowSheets::clipboardPromptURL() const {
  return clipboard_.showSavePrompt() ? clipboard_.lastCapturedURL().value_or(QString()) : QString();
}

bool WindowSheets::libraryKeysActive() const {
  return account_.isAuthenticated() && libraryShown_() && !showCommandBar_ && !showNewSmartCollection_ &&
         !showTemplatePicker_ && !showSplitPicker_ && presentedSheet_.isEmpty();
}

}  // namespace mivo
