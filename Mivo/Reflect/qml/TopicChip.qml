// A topic of the topic universe, drawn larger and stronger the more often it was saved;
// pressing it lists its saves.
import QtQuick
import Mivo.Design
import Mivo.Reflect

Rectangle {
    id: chip
    required property string name
    required property string label
    required property int count
    required property real weight
    readonly property bool strong: weight > 0.55
    objectName: "topicChip"
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    width: implicitWidth; height: implicitHeight
    radius: height / 2
    color: Theme.withAlpha(Theme.accent, 0.05 + 0.1 * weight)
    Accessible.role: Accessible.Button
    Accessible.name: label + ", " + Theme.countText(count)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Text {
            text: chip.label
            font: Theme.font(11 + 3 * chip.weight, chip.strong ? Font.DemiBold : Font.Normal)
            color: chip.strong ? Theme.accent : Theme.withAlpha(Theme.label, 0.7 + 0.3 * chip.weight)
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
        Text { text: Theme.countText(chip.count); font: Theme.font(9, Font.Normal, true); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
    }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: Reflect.selectEntity(chip.name, "topic") }
}
