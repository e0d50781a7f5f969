// One loading placeholder row with its separator line below.
import QtQuick
import Mivo.Design

Column {
    id: placeholder
    required property int rowNumber
    readonly property var barWidths: [140, 180, 100, 160, 120, 200, 90, 170, 130, 155]
    width: parent ? parent.width : 0

    Item {
        width: parent.width
        height: 36
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle { width: 16; height: 10; radius: 3; color: Theme.unemphasizedSelectedContentBackground }
            Rectangle { width: placeholder.barWidths[placeholder.rowNumber % 10]; height: 10; radius: 3; color: Theme.unemphasizedSelectedContentBackground }
        }
        Rectangle {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 28; height: 8; radius: 3; color: Theme.unemphasizedSelectedContentBackground
        }
        SequentialAnimation on opacity {
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 0.55; duration: 700; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.55; to: 1; duration: 700; easing.type: Easing.InOutQuad }
        }
    }
    Rectangle { width: parent.width; height: 1; color: Theme.withAlpha(Theme.scrim, 0.04) }
}
