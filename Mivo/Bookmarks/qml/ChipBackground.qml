// The background of a small control chip or card: text background with a 0.5 pt inner border.
import QtQuick
import Mivo.Design

Rectangle {
    anchors.fill: parent
    radius: 5
    color: Theme.textBackground
    border.color: Theme.separator
    border.width: Theme.outlineWidth
}
