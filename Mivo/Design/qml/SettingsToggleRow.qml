// A settings row with a switch: `checked` shows the value, `switched` reports the user's flip.
import QtQuick
import Mivo.Design

SettingsValueRow {
    id: row
    property bool checked: false
    signal switched(bool on)
    detail: ""

    SettingsSwitch {
        objectName: "toggle"
        checked: row.checked
        Accessible.name: row.title
        onToggled: row.switched(checked)
    }
}
