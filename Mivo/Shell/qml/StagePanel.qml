import QtQuick
import Mivo.Design

// A panel of the onboarding illustrations: control background, fine border, optional shadow.
Rectangle {
    property real shadowOpacity: 0
    property real shadowY: 0
    color: Theme.controlBackground
    border.width: Theme.outlineWidth
    border.color: Theme.separator
    Rectangle {
        visible: parent.shadowOpacity > 0
        z: -1
        anchors.fill: parent
        anchors.topMargin: parent.shadowY
        anchors.bottomMargin: -parent.shadowY
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, parent.shadowOpacity * 0.5)
    }
}
