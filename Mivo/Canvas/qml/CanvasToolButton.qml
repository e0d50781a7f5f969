// A button of the tool palette: accent-filled and outlined while active, shown unavailable (and
// taking no input) while disabled.
import QtQuick
import Mivo.Design

Item {
    id: button
    property string icon
    property string help
    property bool isActive: false
    property bool isDisabled: false
    signal activated()
    implicitWidth: 28
    implicitHeight: 28
    enabled: !isDisabled
    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.description: isActive ? "Selected" : ""
    Accessible.onPressAction: button.activated()
    Rectangle {
        anchors.fill: parent
        radius: 4
        color: button.isActive ? Theme.accent : (hover.hovered && !button.isDisabled ? Theme.quaternaryLabel : "transparent")
        border.width: button.isActive ? 1 : 0
        border.color: Theme.label
    }
    MivoSymbol {
        anchors.centerIn: parent
        name: button.icon; size: 14; weight: Font.Medium
        color: button.isDisabled ? Theme.tertiaryLabel : (button.isActive ? Theme.textBackground : Theme.label)
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: button.activated() }
    MivoToolTip { text: button.help; active: hover.hovered }
}
