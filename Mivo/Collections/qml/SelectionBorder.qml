// The outline of a gallery or board card: accent 1.5 pt when its collection is selected,
// otherwise the separator at 0.5 pt; corners of 7 pt.
import QtQuick
import Mivo.Design

Rectangle {
    property bool selected
    anchors.fill: parent
    radius: 7
    color: "transparent"
    border.color: selected ? Theme.accent : Theme.separator
    border.width: selected ? 1.5 : Theme.outlineWidth
    z: 10
}
