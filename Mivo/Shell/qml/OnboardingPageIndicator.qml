import QtQuick

// One dot per page; the current page's dot is a wide capsule in the accent colour.
Row {
    id: indicator
    property int pageCount: 5
    property int currentPage: 0
    property color accent: "#0064E0"
    property color dotColor: "#A1A1A6"
    spacing: 6
    Accessible.role: Accessible.Indicator
    Accessible.name: "Page " + (currentPage + 1) + " of " + pageCount
    Repeater {
        model: indicator.pageCount
        Rectangle {
            required property int index
            width: index === indicator.currentPage ? 22 : 6
            height: 6
            radius: 3
            color: index === indicator.currentPage ? indicator.accent
                                                   : Qt.rgba(indicator.dotColor.r, indicator.dotColor.g, indicator.dotColor.b, 0.3)
            Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            Accessible.ignored: true
        }
    }
}
