import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Bookmarks
import Mivo.Capture
import Mivo.External
import Mivo.MainWindow
import Mivo.Notes
import Mivo.SelfHost
import Mivo.Shell

// The application's one window: the menu bar and the main window's root view, which holds every
// gate (sign-in, loading, backend choice, onboarding, age check). It hands the save's detail
// pages their sections from the areas above Bookmarks: the film, book and song rows and the
// backlinks.
ApplicationWindow {
    id: window
    title: "Mivo"
    width: 1060
    height: 680
    minimumWidth: 800
    minimumHeight: 500
    visible: true
    color: Theme.textBackground
    // The menu bar, its menus and every control take the theme's colours in both appearances.
    palette.window: Theme.textBackground
    palette.windowText: Theme.label
    palette.base: Theme.controlBackground
    palette.alternateBase: Theme.unemphasizedSelectedContentBackground
    palette.text: Theme.label
    // A control's own fill, apart from the page under it: a button or a picker never reads as text.
    palette.button: Theme.unemphasizedSelectedTextBackground
    palette.buttonText: Theme.label
    palette.brightText: Theme.onAccent
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.onAccent
    palette.toolTipBase: Theme.controlBackground
    palette.toolTipText: Theme.label
    palette.light: Theme.controlBackground
    palette.midlight: Theme.unemphasizedSelectedContentBackground
    palette.mid: Theme.separator
    palette.dark: Theme.accent
    palette.shadow: Theme.shadow
    palette.link: Theme.accent
    palette.placeholderText: Theme.tertiaryLabel

    menuBar: ShellMenuBar {
        window: window
        onNewNote: Notes.newNote()
        onImportNotes: Notes.presentImportPanel()
        onShowScreen: (key) => MainWindow.showScreen(key)
        onQuickSave: QuickSave.save()
        onPasteOutsideField: PastedLink.save()
    }

    // Whatever the window shows, a keyring that holds the pairing token back is said above it,
    // with what to do.
    Rectangle {
        id: keyringBanner
        objectName: "keyringProblem"
        visible: SelfHostServer.keyringProblem !== ""
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: visible ? keyringRow.implicitHeight : 0
        color: Theme.controlBackground
        MivoStateRow {
            id: keyringRow
            width: parent.width
            title: "Mivo can\u2019t reach the system keyring"
            message: SelfHostServer.keyringProblem
            icon: "exclamationmark.triangle.fill"
            tone: StatusTone.Warning
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Theme.separator
        }
    }

    // The root fills what it lies in: the window below the banner.
    FocusScope {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; top: keyringBanner.bottom }
        focus: true
        MainWindowRoot { focus: true }
    }

    Component { id: mediaRows; SaveMediaRows {} }
    Component { id: backlinks; SaveBacklinks {} }
    Binding { target: BookmarkDetailSections; property: "mediaRows"; value: mediaRows }
    Binding { target: BookmarkDetailSections; property: "backlinks"; value: backlinks }
}
