import QtQuick
import Mivo.Design

// One dot per page; the current page's dot is a wide capsule in the accent colour.
Row {
    id: indicator
    property int pageCount: 5
    property int currentPage: 0
    property color accent: Theme.brandAccent
    property color dotColor: Theme.tertiaryLabel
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
