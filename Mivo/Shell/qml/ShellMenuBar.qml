// The application's menu bar. File holds the application's commands in their groups (each posts
// its app-wide command), Settings… and Quit; Edit the standard text commands for the focused
// field; Window the window's own. A command whose screen is not built yet is shown disabled and
// says so. The notes commands come from the window that owns the notes area (`newNote`,
// `importNotes`).
import QtQuick
import QtQuick.Controls
import Mivo.Shell

MenuBar {
    id: bar
    signal newNote()
    signal importNotes()
    // The window the Window menu acts on.
    property Window window: null

    function post(name) { AppCommands.post(name, "") }
    function label(title, command) {
        return AppCommands.isAvailable(command) ? title : title + " \u2014 not available yet"
    }

    Menu {
        objectName: "fileMenu"
        title: "&File"
        Action { text: bar.label("Command Bar", "toggleCommandBar"); shortcut: "Ctrl+K"; enabled: AppCommands.isAvailable("toggleCommandBar"); onTriggered: bar.post("toggleCommandBar") }
        Action { text: "Quick Save \u2014 not available yet"; shortcut: "Ctrl+Shift+O"; enabled: false }
        Action { text: "New Note"; shortcut: "Ctrl+N"; onTriggered: bar.newNote() }
        Action { text: "Today"; shortcut: "Ctrl+T"; onTriggered: bar.post("openToday") }
        Action {
            text: ShellServices.vimMode ? "Disable Vim Mode" : "Enable Vim Mode"
            shortcut: "Ctrl+Alt+Shift+V"
            onTriggered: ShellServices.toggleVimMode()
        }
        Action { text: bar.label("New from Template\u2026", "showTemplatePicker"); shortcut: "Ctrl+Shift+N"; enabled: AppCommands.isAvailable("showTemplatePicker"); onTriggered: bar.post("showTemplatePicker") }
        MenuSeparator {}
        Action { text: "Toggle Inspector"; shortcut: "Ctrl+I"; onTriggered: bar.post("toggleInspector") }
        Action { text: "Ask Mivo"; shortcut: "Ctrl+Shift+A"; onTriggered: bar.post("toggleAskMivo") }
        MenuSeparator {}
        Action { text: "List View"; shortcut: "Ctrl+1"; onTriggered: bar.post("setListView") }
        Action { text: "Grid View"; shortcut: "Ctrl+2"; onTriggered: bar.post("setGridView") }
        MenuSeparator {}
        Action { text: "Import Bookmarks..."; shortcut: "Ctrl+Shift+I"; onTriggered: bar.post("showImport") }
        Action { text: "Import Notes from Markdown..."; onTriggered: bar.importNotes() }
        MenuSeparator {}
        Action { text: "Settings\u2026"; shortcut: "Ctrl+,"; onTriggered: AppCommands.activateAndPost("openSettingsInMainWindow", "") }
        MenuSeparator {}
        Action { objectName: "quitAction"; text: "&Quit Mivo"; shortcut: StandardShortcut.Quit; onTriggered: Qt.quit() }
    }
    Menu {
        title: "&Edit"
        Action { text: "Undo"; shortcut: StandardShortcut.Undo; onTriggered: bar.edit("undo") }
        Action { text: "Redo"; shortcut: StandardShortcut.Redo; onTriggered: bar.edit("redo") }
        MenuSeparator {}
        Action { text: "Cut"; shortcut: StandardShortcut.Cut; onTriggered: bar.edit("cut") }
        Action { text: "Copy"; shortcut: StandardShortcut.Copy; onTriggered: bar.edit("copy") }
        Action { text: "Paste"; shortcut: StandardShortcut.Paste; onTriggered: bar.edit("paste") }
        Action { text: "Select All"; shortcut: StandardShortcut.SelectAll; onTriggered: bar.edit("selectAll") }
    }
    Menu {
        title: "&Window"
        Action { text: "Minimize"; shortcut: "Ctrl+M"; enabled: bar.window !== null; onTriggered: bar.window.showMinimized() }
        Action { text: "Zoom"; enabled: bar.window !== null; onTriggered: bar.window.visibility === Window.Maximized ? bar.window.showNormal() : bar.window.showMaximized() }
    }

    // The text commands go to the focused text field or editor, when it has the method.
    function edit(method) {
        const item = bar.window ? bar.window.activeFocusItem : null
        if (item && typeof item[method] === "function") item[method]()
    }
}
