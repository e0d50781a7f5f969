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
            id: dot
            required property int index
            // In the indicator's row.
            readonly property OnboardingPageIndicator indicator: parent as OnboardingPageIndicator
            readonly property bool current: index === (dot.indicator?.currentPage ?? -1)
            width: dot.current ? 22 : 6
            height: 6
            radius: 3
            readonly property color tone: dot.indicator?.dotColor ?? Theme.tertiaryLabel
            color: dot.current ? dot.indicator.accent : Qt.rgba(dot.tone.r, dot.tone.g, dot.tone.b, 0.3)
            Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            Accessible.ignored: true
        }
    }
}
