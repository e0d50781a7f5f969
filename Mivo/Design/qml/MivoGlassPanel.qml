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

    readonly property real shadowOffset: searchField ? 5 : 4
    readonly property real shadowStrength: searchField ? 0.16 : 0.22

    // One ring of the soft shadow, around the item it lies in.
    component ShadowRing: Rectangle {
        required property int ring
        required property real cornerRadius
        required property real offset
        required property real strength
        x: -ring * 2; width: parent.width + ring * 4
        y: offset - ring * 2 + 1; height: parent.height + ring * 4
        radius: cornerRadius + ring * 2
        color: Theme.withAlpha(Theme.shadow, strength / (4 + ring * 3))
    }
    Item {
        anchors.fill: parent
        visible: !panel.solid
        ShadowRing { ring: 0; cornerRadius: panel.radius; offset: panel.shadowOffset; strength: panel.shadowStrength }
        ShadowRing { ring: 1; cornerRadius: panel.radius; offset: panel.shadowOffset; strength: panel.shadowStrength }
        ShadowRing { ring: 2; cornerRadius: panel.radius; offset: panel.shadowOffset; strength: panel.shadowStrength }
        ShadowRing { ring: 3; cornerRadius: panel.radius; offset: panel.shadowOffset; strength: panel.shadowStrength }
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
