import QtQuick
import Mivo.Design

// Page 2: the command bar with two results.
Column {
    id: stage
    spacing: 8
    Accessible.ignored: true
    StagePanel {
        width: 340; height: 38; radius: 10
        shadowOpacity: 0.2; shadowY: 7
        MivoSymbol { x: 12; anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; size: 12; color: Theme.tertiaryLabel }
        Text { x: 32; anchors.verticalCenter: parent.verticalCenter; text: "that pancake recipe I saved"; font.pixelSize: 12; color: Theme.label }
        Rectangle {
            anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter
            width: keycap.implicitWidth + 12; height: keycap.implicitHeight + 6; radius: 5
            color: Theme.unemphasizedSelectedContentBackground
            Text { id: keycap; anchors.centerIn: parent; text: "Ctrl+K"; font.pixelSize: 10; font.weight: Font.DemiBold; color: Theme.tertiaryLabel }
        }
    }
    Rectangle {
        width: 340; height: results.implicitHeight; radius: 10
        color: Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g, Theme.controlBackground.b, 0.8)
        border.width: Theme.outlineWidth; border.color: Theme.separator
        Column {
            id: results
            width: parent.width
            Repeater {
                model: [{ icon: "fork.knife", title: "The Quiet Art of the Dutch Baby", on: true },
                        { icon: "bookmark", title: "Weekend baking list", on: false }]
                Item {
                    id: result
                    required property var modelData
                    width: parent?.width ?? 0; height: 32
                    Rectangle { anchors.fill: parent; anchors.margins: 3; radius: 7; color: result.modelData.on ? Qt.rgba(Theme.unemphasizedSelectedContentBackground.r, Theme.unemphasizedSelectedContentBackground.g, Theme.unemphasizedSelectedContentBackground.b, 0.85) : "transparent" }
                    MivoSymbol { x: 12; width: 18; anchors.verticalCenter: parent.verticalCenter; name: result.modelData.icon; size: 11; color: Theme.secondaryLabel }
                    Text { x: 39; anchors.verticalCenter: parent.verticalCenter; text: result.modelData.title; font.pixelSize: 11; font.weight: result.modelData.on ? Font.DemiBold : Font.Normal; color: result.modelData.on ? Theme.label : Theme.secondaryLabel }
                    MivoSymbol { visible: result.modelData.on; anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; name: "return"; size: 9; color: Theme.tertiaryLabel }
                }
            }
        }
    }
}
