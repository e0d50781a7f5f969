// A placeholder bookmark list of `rows` shimmering rows, each followed by its divider.
import QtQuick

Column {
    id: shimmer
    property int rows: 3
    width: parent ? parent.width : 400
    Repeater {
        model: Math.max(0, shimmer.rows)
        Column {
            width: parent.width
            BookmarkRowShimmer {}
            PlaceholderDivider {}
        }
    }
}
