// One result row of a query card: its content padded 4 by 8 across the card's width, highlighted
// while the pointer is over it; a press anywhere on it opens what it stands for.
import QtQuick
import Mivo.Design

Rectangle {
    id: row
    default property alias content: inner.data
    property bool hovering: hover.hovered
    // What the row stands for, for its accessible name.
    property string title
    // What a table row's cells read: the kind of its record and the width of each cell.
    property string kind
    property real cellWidth
    signal activated()
    implicitHeight: inner.childrenRect.height + 8
    radius: 4
    color: row.hovering ? Theme.unemphasizedSelectedContentBackground : "transparent"
    Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
    Accessible.role: Accessible.Button
    Accessible.name: "Open " + row.title
    Accessible.onPressAction: row.activated()
    Item {
        id: inner
        x: 8; y: 4
        width: row.width - 16
        height: childrenRect.height
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: row.activated() }
}
