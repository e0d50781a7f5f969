// The product mark: a rounded tile with an accent gradient, a white sparkle and an inset
// separator outline. `glow` is carried for callers and draws nothing. Hidden from accessibility.
import QtQuick
import Mivo.Design

Rectangle {
    id: mark
    property real size: 24
    property bool glow: false
    width: size; height: size
    radius: Math.max(size * 0.24, 4)
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.accent }
        GradientStop { position: 1; color: Theme.withAlpha(Theme.accent, 0.78) }
    }
    border.color: Theme.separator
    border.width: Theme.outlineWidth
    Accessible.ignored: true
    Text {
        anchors.centerIn: parent
        text: Theme.glyph("sparkles")
        color: "white"
        font.family: Theme.fontFamily
        font.pixelSize: Math.max(mark.size * 0.43, 9)
        font.weight: Font.DemiBold
    }
}
