// The switch of the settings rows, in the small size of the settings page: a rounded track in the
// accent colour while on, with a round knob that stays inside it.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Switch {
    id: control
    padding: 0
    spacing: 0
    implicitWidth: 36
    implicitHeight: 20
    indicator: Rectangle {
        implicitWidth: 36
        implicitHeight: 20
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.withAlpha(Theme.label, 0.16)
        opacity: control.enabled ? 1 : 0.45
        Rectangle {
            width: 16
            height: 16
            radius: 8
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            color: Theme.onAccent
            border.width: control.visualFocus ? 2 : Theme.outlineWidth
            border.color: control.visualFocus ? Theme.accent : Theme.separator
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Item {}
}
