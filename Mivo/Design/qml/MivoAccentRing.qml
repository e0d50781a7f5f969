// Accent outline over its parent: accent at 0.9 when active, transparent otherwise (only the
// opacity changes); 1 pt, 2 pt under increased contrast.
import QtQuick
import Mivo.Design

Rectangle {
    property bool active: false
    anchors.fill: parent
    anchors.margins: -border.width / 2
    radius: 8
    color: "transparent"
    border.color: Theme.accent
    border.width: Theme.ringWidth
    opacity: active ? 0.9 : 0
}
