// A placeholder bookmark list of `rows` shimmering rows, each followed by its divider.
import QtQuick

Column {
    property int rows: 3
    width: parent ? parent.width : 400
    Repeater {
        model: Math.max(0, rows)
        Column {
            width: parent.width
            BookmarkRowShimmer {}
            PlaceholderDivider {}
        }
    }
}
