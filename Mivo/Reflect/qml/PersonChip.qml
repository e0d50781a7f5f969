// A person of the library; pressing it lists their saves.
import QtQuick
import Mivo.Design
import Mivo.Reflect

Rectangle {
    id: chip
    required property string name
    required property string label
    required property int count
    objectName: "personChip"
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    width: implicitWidth; height: implicitHeight
    radius: height / 2
    color: Theme.unemphasizedSelectedTextBackground
    Accessible.role: Accessible.Button
    Accessible.name: label + ", " + Theme.countText(count)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Text { text: chip.label; font: Theme.font(11, Font.Medium); color: Theme.label; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
        Text { text: Theme.countText(chip.count); font: Theme.font(9, Font.Normal, true); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
    }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: Reflect.selectEntity(chip.name, "person") }
}
