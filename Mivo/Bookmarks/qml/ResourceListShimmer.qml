// A placeholder resource list of `rows` shimmering rows, each followed by its divider.
import QtQuick

Column {
    id: shimmer
    property int rows: 3
    width: parent ? parent.width : 400
    Repeater {
        model: Math.max(0, shimmer.rows)
        Column {
            width: parent.width
            Item {
                id: row
                width: parent.width
                height: 32 + 20
                ShimmerBlock { id: thumb; x: 16; anchors.verticalCenter: parent.verticalCenter; blockHeight: 32; maxWidth: 32; radius: 4 }
                Column {
                    x: thumb.x + thumb.width + 12
                    width: row.width - 16 - x
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    ShimmerBlock { blockHeight: 11; radius: 3 }
                    ShimmerBlock { blockHeight: 9; maxWidth: 100; radius: 3 }
                }
            }
            PlaceholderDivider {}
        }
    }
}
