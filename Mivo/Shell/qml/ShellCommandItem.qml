// The menu row of an application command that opens a screen of the window's table: its name is
// the table's, and while the screen is not built yet the row keeps that name and its keys, dimmed
// and without its action, and says why. `activates` brings the window to front before posting.
// Its keys do nothing while a modal sheet stands in front of `window`.
import QtQuick
import QtQuick.Controls
import Mivo.Shell

ShellMenuItem {
    id: row
    // The command it posts ("toggleCommandBar").
    property string command
    property bool activates: false
    property Window window: null
    text: AppCommands.commandTitle(row.command)
    reason: "Not available yet in this version of Mivo."
    available: AppCommands.isAvailable(row.command)
    action: row.available ? commandAction : null

    Action {
        id: commandAction
        text: row.text
        shortcut: row.keys
        onTriggered: {
            if (ShellServices.modalSheetOpen(row.window)) return
            if (row.activates) AppCommands.activateAndPost(row.command, "")
            else AppCommands.post(row.command, "")
        }
    }
}
