// A key hint of the command palette's footer: the key on a small plate, then its meaning.
import QtQuick
import Mivo.Design

Row {
    id: hint
    property string key
    property string label
    spacing: 4
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: keyText.implicitWidth + 10; height: keyText.implicitHeight + 4
        radius: 4
        color: Theme.unemphasizedSelectedTextBackground
        Text { id: keyText; anchors.centerIn: parent; text: hint.key; font: Theme.font(9, Font.DemiBold, true); color: Theme.secondaryLabel }
    }
    Text { anchors.verticalCenter: parent.verticalCenter; text: hint.label; font: Theme.font(10); color: Theme.tertiaryLabel }
}
