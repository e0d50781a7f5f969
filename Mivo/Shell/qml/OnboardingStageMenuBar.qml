import QtQuick
import Mivo.Design

// Page 3: the menu-bar item and its menu.
Column {
    id: stage
    spacing: 6
    Accessible.ignored: true
    StagePanel {
        anchors.right: parent.right
        width: strip.implicitWidth + 28; height: 28; radius: 9
        Row {
            id: strip
            anchors.centerIn: parent
            spacing: 14
            ShellMark { size: 18; accent: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
            MivoSymbol { name: "wifi"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
            MivoSymbol { name: "battery.75percent"; size: 12; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Fri 9:41"; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    StagePanel {
        width: 252; height: menu.implicitHeight; radius: 11
        shadowOpacity: 0.2; shadowY: 7
        Column {
            id: menu
            width: parent.width
            Repeater {
                model: [{ icon: "square.and.arrow.down", text: "Save clipboard link" },
                        { icon: "clock", text: "Dutch Baby Pancake — 2m ago" },
                        { icon: "clock", text: "Pebble Time 2 review — 1h ago" }]
                Item {
                    id: menuRow
                    required property var modelData
                    required property int index
                    width: parent?.width ?? 0; height: 31
                    Rectangle { visible: menuRow.index > 0; x: 30; width: parent.width - 30; height: Theme.outlineWidth; color: Theme.separator }
                    MivoSymbol { x: 11; width: 16; anchors.verticalCenter: parent.verticalCenter; name: menuRow.modelData.icon; size: 10.5; color: Theme.secondaryLabel }
                    Text { x: 35; anchors.verticalCenter: parent.verticalCenter; text: menuRow.modelData.text; font.pixelSize: 11; color: Theme.label }
                }
            }
        }
    }
}
