// The mark followed by the product name.
import QtQuick
import Mivo.Design

Row {
    property real markSize: 22
    property real textSize: 15
    property bool glow: false
    spacing: 8
    DoviroMark { size: parent.markSize; glow: parent.glow; anchors.verticalCenter: parent.verticalCenter }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Mivo")
        font.family: Theme.fontFamily
        font.pixelSize: parent.textSize
        font.weight: Font.DemiBold
        font.letterSpacing: -0.2
        color: Theme.label
    }
}
