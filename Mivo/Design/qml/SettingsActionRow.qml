// A settings row whose trailing content is one button. A row whose feature is not built yet
// (`available` false) keeps its title and detail, disables the button and says so.
import QtQuick
import QtQuick.Controls
import Mivo.Design

SettingsValueRow {
    id: row
    property string buttonTitle
    property bool destructive: false
    property bool available: true
    signal triggered()
    detail: ""

    SettingsStatusText {
        visible: !row.available
        text: "Not available yet"
    }
    Button {
        text: row.buttonTitle
        enabled: row.available
        palette.buttonText: row.destructive ? Theme.systemRed : Theme.label
        onClicked: row.triggered()
    }
}
