import QtQuick
import Mivo.Design

// The background of a small chip: glass on the poster backdrop, otherwise a filled capsule
// with an inner border (accent-tinted when selected).
Rectangle {
    property bool isPoster: true
    property bool isSelected: false
    radius: height / 2
    color: isPoster ? (isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45) : Theme.withAlpha(Theme.overlayForeground, 0.12))
                    : (isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.13) : Theme.controlBackground)
    border.width: Theme.outlineWidth
    border.color: isPoster ? Theme.withAlpha(Theme.overlayForeground, 0.3)
                           : (isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45) : Theme.separator)
}
