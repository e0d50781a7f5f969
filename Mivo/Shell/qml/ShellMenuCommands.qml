import QtQuick
import Mivo.Shell

// The application's menu commands as window shortcuts: each posts its app-wide command.
Item {
    function post(name) { AppCommands.post(name, "") }
    Shortcut { sequence: "Ctrl+,"; onActivated: post("openSettingsInMainWindow") }
    Shortcut { sequence: "Ctrl+K"; onActivated: post("toggleCommandBar") }
    Shortcut { sequence: "Ctrl+T"; onActivated: post("openToday") }
    Shortcut { sequence: "Ctrl+Alt+Shift+V"; onActivated: ShellServices.toggleVimMode() }
    Shortcut { sequence: "Ctrl+Shift+N"; onActivated: post("showTemplatePicker") }
    Shortcut { sequence: "Ctrl+I"; onActivated: post("toggleInspector") }
    Shortcut { sequence: "Ctrl+Shift+A"; onActivated: post("toggleAskMivo") }
    Shortcut { sequence: "Ctrl+1"; onActivated: post("setListView") }
    Shortcut { sequence: "Ctrl+2"; onActivated: post("setGridView") }
    Shortcut { sequence: "Ctrl+Shift+I"; onActivated: post("showImport") }
}
