// The placeholder row of a bookmark list: thumbnail, two text lines and a trailing value.
import QtQuick

Item {
    id: row
    implicitHeight: 38 + 16
    width: parent ? parent.width : 400
    height: implicitHeight
    ShimmerBlock { id: thumb; x: 12; anchors.verticalCenter: parent.verticalCenter; blockHeight: 38; maxWidth: 38; radius: 5 }
    Column {
        id: lines
        x: thumb.x + thumb.width + 10
        width: trailing.x - 10 - x
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        ShimmerBlock { blockHeight: 11; radius: 3 }
        ShimmerBlock { blockHeight: 9; maxWidth: 140; radius: 3 }
    }
    ShimmerBlock { id: trailing; x: row.width - 12 - width; anchors.verticalCenter: parent.verticalCenter; blockHeight: 9; maxWidth: 36; availableWidth: 36; radius: 3 }
}
