// An active filter in the chips bar: a coloured dot, the name and a remove mark.
import QtQuick
import Mivo.Design

Rectangle {
    id: chip
    required property string name
    required property color dotColor
    signal removeRequested()
    implicitWidth: content.implicitWidth + 20
    implicitHeight: 28
    radius: height / 2
    color: Theme.controlBackground
    border.width: 1
    border.color: Theme.separator
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Remove ") + name + qsTr(" filter")

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5
        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: Qt.rgba(chip.dotColor.r, chip.dotColor.g, chip.dotColor.b, 0.48) }
        Text { anchors.verticalCenter: parent.verticalCenter; text: chip.name; textFormat: Text.PlainText; font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.label }
        MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "xmark"; size: 8.5; weight: Font.Bold; color: Theme.tertiaryLabel }
    }
    MouseArea { anchors.fill: parent; onClicked: chip.removeRequested() }
}
