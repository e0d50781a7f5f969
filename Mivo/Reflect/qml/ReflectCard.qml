// A Reflect card: the header row over the caller's body, 16 pt inside an elevated card surface
// with radius 8. `minimumHeight` keeps paired cards level.
import QtQuick
import Mivo.Design

MivoCard {
    id: card
    property alias icon: header.icon
    property alias tint: header.tint
    property alias title: header.title
    property alias trailing: header.trailing
    property real minimumHeight: 0
    default property alias body: bodySlot.data
    radius: 8
    elevated: true
    implicitHeight: Math.max(minimumHeight, column.implicitHeight + 32)
    Column {
        id: column
        x: 16; y: 16
        width: card.width - 32
        spacing: 12
        ReflectCardHeader { id: header; width: parent.width }
        Item {
            id: bodySlot
            width: parent.width
            implicitHeight: childrenRect.height
            height: implicitHeight
        }
    }
}
