// Card surface: text-background fill with an outline along the edge (separator 0.5, grid 1 under
// increased contrast), content clipped to the rounded shape. `elevated` draws the same.
import QtQuick
import Mivo.Design

Rectangle {
    property bool elevated: false
    default property alias content: inner.data
    radius: 10
    color: Theme.textBackground
    border.color: Theme.outline
    border.width: Theme.outlineWidth
    clip: true
    Item { id: inner; anchors.fill: parent }
}
