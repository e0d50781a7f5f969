import QtQuick

// The background of a small chip: glass on the poster backdrop, otherwise a filled capsule
// with an inner border (accent-tinted when selected).
Rectangle {
    property bool isPoster: true
    property bool isSelected: false
    property ShellPalette palette: ShellPalette {}
    radius: height / 2
    color: isPoster ? (isSelected ? Qt.rgba(palette.accent.r, palette.accent.g, palette.accent.b, 0.45) : Qt.rgba(1, 1, 1, 0.12))
                    : (isSelected ? Qt.rgba(palette.accent.r, palette.accent.g, palette.accent.b, 0.13) : palette.controlBackground)
    border.width: 0.5
    border.color: isPoster ? Qt.rgba(1, 1, 1, 0.3)
                           : (isSelected ? Qt.rgba(palette.accent.r, palette.accent.g, palette.accent.b, 0.45) : palette.separator)
}
