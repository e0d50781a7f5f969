import QtQuick

// Page 2: the command bar with two results.
Column {
    id: stage
    property ShellPalette theme: ShellPalette {}
    spacing: 8
    Accessible.ignored: true
    StagePanel {
        theme: stage.theme
        width: 340; height: 38; radius: 10
        shadowOpacity: 0.2; shadowY: 7
        ShellSymbol { x: 12; anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; size: 12; color: stage.theme.tertiaryLabel }
        Text { x: 32; anchors.verticalCenter: parent.verticalCenter; text: "that pancake recipe I saved"; font.pixelSize: 12; color: stage.theme.label }
        Rectangle {
            anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter
            width: keycap.implicitWidth + 12; height: keycap.implicitHeight + 6; radius: 5
            color: stage.theme.unemphasizedSelection
            Text { id: keycap; anchors.centerIn: parent; text: "⌘K"; font.pixelSize: 10; font.weight: Font.DemiBold; color: stage.theme.tertiaryLabel }
        }
    }
    Rectangle {
        width: 340; height: results.implicitHeight; radius: 10
        color: Qt.rgba(stage.theme.controlBackground.r, stage.theme.controlBackground.g, stage.theme.controlBackground.b, 0.8)
        border.width: 0.5; border.color: stage.theme.separator
        Column {
            id: results
            width: parent.width
            Repeater {
                model: [{ icon: "fork.knife", title: "The Quiet Art of the Dutch Baby", on: true },
                        { icon: "bookmark", title: "Weekend baking list", on: false }]
                Item {
                    required property var modelData
                    width: results.width; height: 32
                    Rectangle { anchors.fill: parent; anchors.margins: 3; radius: 7; color: modelData.on ? Qt.rgba(stage.theme.unemphasizedSelection.r, stage.theme.unemphasizedSelection.g, stage.theme.unemphasizedSelection.b, 0.85) : "transparent" }
                    ShellSymbol { x: 12; width: 18; anchors.verticalCenter: parent.verticalCenter; name: modelData.icon; size: 11; color: stage.theme.secondaryLabel }
                    Text { x: 39; anchors.verticalCenter: parent.verticalCenter; text: modelData.title; font.pixelSize: 11; font.weight: modelData.on ? Font.DemiBold : Font.Normal; color: modelData.on ? stage.theme.label : stage.theme.secondaryLabel }
                    ShellSymbol { visible: modelData.on; anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; name: "return"; size: 9; color: stage.theme.tertiaryLabel }
                }
            }
        }
    }
}
