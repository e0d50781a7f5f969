// WindowSheets: what the window shows over its content: the command palette, the sheet of the
// screen table it presents (pairing, paired devices, moving the library, a new smart
// collection), the template picker, the note picker of a new side pane, the sign-out
// confirmation and the clipboard's save prompt (of the palette, the sheets and the pickers one at
// a time: the one shown last replaces the one before, but a sheet the user works in stays in
// front); and so whether the library keys may drive the library list. Reads the window's
// navigation, the account, the notes and the clipboard; asks the window controller, through
// `libraryShown`, whether the library list is the content. QML reads it as the singleton
// WindowSheets. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <functional>

#include "Data/QmlInstance.hpp"
#include "Data/WindowNavigation.hpp"
#include "MainWindow/MainWindowPorts.hpp"
#include "MainWindow/SplitNotePickerModel.hpp"

namespace mivo {

class WindowSheets : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool showCommandBar READ showCommandBar WRITE setShowCommandBar NOTIFY changed)
  Q_PROPERTY(
      bool showNewSmartCollection READ showNewSmartCollection WRITE setShowNewSmartCollection NOTIFY changed)
  Q_PROPERTY(bool showTemplatePicker READ showTemplatePicker WRITE setShowTemplatePicker NOTIFY changed)
  Q_PROPERTY(bool showSplitPicker READ showSplitPicker WRITE setShowSplitPicker NOTIFY changed)
  Q_PROPERTY(bool showSignOutConfirmation READ showSignOutConfirmation WRITE setShowSignOutConfirmation NOTIFY
                 changed)
  // The sheet over the window: a sheet of the screen table ("selfHostPairing",
  // "selfHostDevices", "moveLibrary", "newSmartCollection") or empty.
  Q_PROPERTY(QString presentedSheet READ presentedSheet NOTIFY changed)
  Q_PROPERTY(QString clipboardPromptURL READ clipboardPromptURL NOTIFY changed)
  // Whether the library keys (arrows, Return) may drive the library list: signed in, and no
  // palette, settings or sheet of the window in front of it.
  Q_PROPERTY(bool libraryKeysActive READ libraryKeysActive NOTIFY libraryKeysActiveChanged)
  Q_PROPERTY(QObject* notePicker READ notePicker CONSTANT)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static WindowSheets* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<WindowSheets>(engine); }

  // Whether the window's content is the library list with no settings over it.
  using LibraryShown = std::function<bool()>;

  WindowSheets(const WindowNavigation& navigation, AccountPort& account, NotesPort& notes,
               ClipboardPort& clipboard, LibraryShown libraryShown, QObject* parent = nullptr);

  bool showCommandBar() const { return showCommandBar_; }
  void setShowCommandBar(bool show);
  // Escape closes the command palette first; false when it is not open (the library's turn).
  Q_INVOKABLE bool handleEscapeKey();

  QString presentedSheet() const { return presentedSheet_; }
  // Unknown names are ignored.
  Q_INVOKABLE void presentSheet(const QString& name);
  Q_INVOKABLE void dismissSheet();
  // The new-smart-collection editor is the screen table's sheet of that name.
  bool showNewSmartCollection() const { return showNewSmartCollection_; }
  void setShowNewSmartCollection(bool show);

  bool showTemplatePicker() const { return showTemplatePicker_; }
  void setShowTemplatePicker(bool show);
  // Closes the picker; the window opens the note.
  Q_INVOKABLE void templatePicked(const QString& noteID);

  // Opening the note picker leaves out the note the window shows and starts it afresh.
  bool showSplitPicker() const { return showSplitPicker_; }
  void setShowSplitPicker(bool show);
  SplitNotePickerModel* notePicker() { return &picker_; }

  bool showSignOutConfirmation() const { return showSignOutConfirmation_; }
  void setShowSignOutConfirmation(bool show);
  // Signs out; a failed sign-out changes nothing in the window.
  Q_INVOKABLE void confirmSignOut();

  QString clipboardPromptURL() const;
  Q_INVOKABLE void saveClipboardLink() { clipboard_.save(); }
  Q_INVOKABLE void dismissClipboardLink() { clipboard_.dismiss(); }
  bool libraryKeysActive() const;

  // The window's content or the account changed: repaints whether the library keys are live.
  void notifyLibraryShownChanged() { Q_EMIT libraryKeysActiveChanged(); }

 Q_SIGNALS:
  // A sheet, picker, confirmation or the clipboard prompt changed.
  void changed();
  void libraryKeysActiveChanged();
  // A template's new note was picked.
  void templateNoteChosen(const QString& noteID);

 private:
  void publish();
  bool frontHoldsWork() const;
  void clearFront();

  const WindowNavigation& navigation_;
  AccountPort& account_;
  ClipboardPort& clipboard_;
  LibraryShown libraryShown_;
  SplitNotePickerModel picker_;
  bool showCommandBar_ = false;
  bool showNewSmartCollection_ = false;
  bool showTemplatePicker_ = false;
  bool showSplitPicker_ = false;
  bool showSignOutConfirmation_ = false;
  QString presentedSheet_;
};

}  // namespace mivo
