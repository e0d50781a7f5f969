// Glass panel: a translucent surface with a soft shadow (0.22, blur 12, offset 0/4); under
// reduced transparency a solid text-background fill with an inset outline and no shadow.
import QtQuick
import Mivo.Design

Item {
    id: panel
    property real radius: 8
    property bool searchField: false
    default property alias content: inner.data
    readonly property bool solid: Theme.reduceTransparency

    Repeater {
        model: panel.solid ? 0 : 4
        Rectangle {
            required property int index
            x: -index * 2; width: panel.width + index * 4
            y: (panel.searchField ? 5 : 4) - index * 2 + 1; height: panel.height + index * 4
            radius: panel.radius + index * 2
            color: Theme.withAlpha(Theme.shadow, (panel.searchField ? 0.16 : 0.22) / (4 + index * 3))
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: panel.solid ? Theme.textBackground : Theme.withAlpha(Theme.textBackground, 0.92)
        border.width: panel.solid ? (panel.searchField ? (Theme.increasedContrast ? 1.25 : 0.75) : Theme.outlineWidth)
                                  : (panel.searchField ? 0.75 : Theme.outlineWidth)
        border.color: panel.solid ? Theme.outline : (panel.searchField ? Qt.rgba(1, 1, 1, 0.16) : Theme.outline)
    }
    Item { id: inner; anchors.fill: parent }
}
