// The application's menu bar. File holds the application's commands in their groups (each posts
// its app-wide command), Settings… and Quit; Edit the standard edit commands for the focused
// view (its keys are the menu's: a view takes them through its methods); View the screens the sidebar does not list; Window the window's own. Every row shows its shortcut. A command whose screen is not
// built yet keeps its row under its own name, dimmed and without its action (its keys do
// nothing), and says why when the pointer rests on it. The notes commands come from the window
// that owns the notes area (`newNote`, `importNotes`), Quick Save from the one that owns capture.
import QtQuick
import QtQuick.Controls
import Mivo.Shell

MenuBar {
    id: bar
    signal newNote()
    signal importNotes()
    // A screen of the window by its sidebar item key, or a sheet by its key.
    signal showScreen(string key)
    // File ▸ Quick Save: the window that owns the capture area saves the browser's tab.
    signal quickSave()
    // Edit ▸ Paste (Ctrl+V) with no field to take it: the window that owns capture saves a
    // copied link.
    signal pasteOutsideField()
    // The window the Window menu acts on.
    property Window window: null

    // The window's own commands wait while a modal sheet is in front of it: what they open would
    // show under the sheet. The Edit rows act on the sheet's fields and stay live.
    function free() { return !ShellServices.modalSheetOpen(bar.window) }
    function post(name) { if (bar.free()) AppCommands.post(name, "") }

    // A menu that closes while the pointer rests on its title, other than by a press on that title
    // (Escape, or a row chosen with the keyboard), leaves the bar believing the menu open: the bar
    // keeps its title current and only a press is meant to follow. The next hover over another
    // title would then open that menu and the click on it close it again, and the next click on
    // this title close a closed menu, leaving a highlighted title with no rows. The bar's own
    // toggle puts its state right; the focus stays where the menu left it.
    delegate: MenuBarItem {
        id: title
        // A press on the title while its menu was up: the bar's own toggle closes it.
        property bool pressedWhileOpen: false
        onPressed: pressedWhileOpen = true
        Connections {
            target: title.menu
            function onAboutToShow() { title.pressedWhileOpen = false }
            function onClosed() { settle.restart() }
        }
        Timer {
            id: settle
            interval: 0
            onTriggered: {
                if (title.pressedWhileOpen || !title.hovered || !title.highlighted || title.menu.visible) return
                const focused = bar.window ? bar.window.activeFocusItem : null
                title.triggered()
                if (focused && focused !== title) focused.forceActiveFocus()
            }
        }
    }

    ShellMenu {
        objectName: "fileMenu"
        title: "&File"
        ShellCommandItem { window: bar.window; command: "toggleCommandBar"; keys: "Ctrl+K" }
        ShellMenuItem { objectName: "quickSave"; action: Action { text: "Quick Save"; shortcut: "Ctrl+Shift+O"; onTriggered: if (bar.free()) bar.quickSave() } }
        ShellMenuItem { action: Action { text: "New Note"; shortcut: "Ctrl+N"; onTriggered: if (bar.free()) bar.newNote() } }
        ShellMenuItem { action: Action { text: "Today"; shortcut: "Ctrl+T"; onTriggered: bar.post("openToday") } }
        ShellMenuItem {
            action: Action {
                text: ShellServices.vimMode ? "Disable Vim Mode" : "Enable Vim Mode"
                shortcut: "Ctrl+Alt+Shift+V"
                onTriggered: if (bar.free()) ShellServices.toggleVimMode()
            }
        }
        ShellCommandItem { window: bar.window; command: "showTemplatePicker"; keys: "Ctrl+Shift+N" }
        MenuSeparator {}
        ShellMenuItem { action: Action { text: "Toggle Inspector"; shortcut: "Ctrl+I"; onTriggered: bar.post("toggleInspector") } }
        ShellMenuItem { action: Action { text: "Ask Mivo"; shortcut: "Ctrl+Shift+A"; onTriggered: bar.post("toggleAskMivo") } }
        MenuSeparator {}
        ShellMenuItem { action: Action { text: "List View"; shortcut: "Ctrl+1"; onTriggered: bar.post("setListView") } }
        ShellMenuItem { action: Action { text: "Grid View"; shortcut: "Ctrl+2"; onTriggered: bar.post("setGridView") } }
        MenuSeparator {}
        ShellCommandItem { window: bar.window; command: "showImport"; keys: "Ctrl+Shift+I" }
        // Later, so that the menu has closed before the file dialog takes over.
        ShellMenuItem { action: Action { text: "Import Notes from Markdown..."; onTriggered: if (bar.free()) importLater.start() } }
        MenuSeparator {}
        ShellCommandItem { window: bar.window; command: "openSettingsInMainWindow"; keys: "Ctrl+,"; activates: true }
        MenuSeparator {}
        ShellMenuItem { objectName: "quitAction"; action: Action { text: "&Quit Mivo"; shortcut: StandardShortcut.Quit; onTriggered: Qt.quit() } }
    }
    ShellMenu {
        id: editMenu
        objectName: "editMenu"
        title: "&Edit"
        // The open menu holds the keyboard focus: its rows act on what had it before.
        property Item focusedBefore: null
        onAboutToShow: focusedBefore = bar.window ? bar.window.activeFocusItem : null
        ShellMenuItem { action: Action { text: "Undo"; shortcut: StandardShortcut.Undo; onTriggered: bar.edit("undo") } }
        ShellMenuItem { action: Action { text: "Redo"; shortcut: StandardShortcut.Redo; onTriggered: bar.edit("redo") } }
        MenuSeparator {}
        ShellMenuItem { action: Action { text: "Cut"; shortcut: StandardShortcut.Cut; onTriggered: bar.edit("cut") } }
        ShellMenuItem { action: Action { text: "Copy"; shortcut: StandardShortcut.Copy; onTriggered: bar.edit("copy") } }
        ShellMenuItem { action: Action { text: "Paste"; shortcut: StandardShortcut.Paste; onTriggered: bar.edit("paste") } }
        ShellMenuItem { action: Action { text: "Select All"; shortcut: StandardShortcut.SelectAll; onTriggered: bar.edit("selectAll") } }
    }
    ShellMenu {
        objectName: "viewMenu"
        title: "&View"
        ShellMenuItem { objectName: "viewReflect"; action: Action { text: AppCommands.screenTitle("constellation"); onTriggered: if (bar.free()) bar.showScreen("constellation") } }
        ShellMenuItem { objectName: "viewExplore"; action: Action { text: AppCommands.screenTitle("explore"); onTriggered: if (bar.free()) bar.showScreen("explore") } }
        ShellMenuItem { objectName: "viewCreator"; action: Action { text: AppCommands.screenTitle("creatorTools"); onTriggered: if (bar.free()) bar.showScreen("creatorTools") } }
    }
    ShellMenu {
        objectName: "windowMenu"
        title: "&Window"
        ShellMenuItem { action: Action { text: "Minimize"; shortcut: "Ctrl+M"; enabled: bar.window !== null; onTriggered: bar.window.showMinimized() } }
        ShellMenuItem { action: Action { text: "Zoom"; enabled: bar.window !== null; onTriggered: bar.window.visibility === Window.Maximized ? bar.window.showNormal() : bar.window.showMaximized() } }
    }

    Timer { id: importLater; interval: 0; onTriggered: bar.importNotes() }

    // The edit commands go to the focused view: the focused item when it has the method (a text
    // field or editor), else the nearest item around it that has it (the canvas's undo). A row
    // chosen in the open menu acts on the item that had the focus when the menu opened.
    function edit(method) {
        const focused = bar.window ? bar.window.activeFocusItem : null
        let inMenu = editMenu.visible
        for (let above = focused; above && !inMenu; above = above.parent) inMenu = above === editMenu.contentItem
        let item = inMenu || focused === null ? editMenu.focusedBefore : focused
        // A read-only text takes no paste.
        while (item && (typeof item[method] !== "function" || (method === "paste" && item.readOnly === true)))
            item = item.parent
        if (item) item[method]()
        else if (method === "paste") bar.pasteOutsideField()
    }
}
