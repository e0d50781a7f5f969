// A surface in the window's look: its background, and the palette every Qt Quick control inside
// it draws with (buttons, switches, fields, menus), in the current appearance.
import QtQuick
import Mivo.Design

Rectangle {
    color: Theme.textBackground
    palette.window: Theme.textBackground
    palette.windowText: Theme.label
    palette.base: Theme.controlBackground
    palette.alternateBase: Theme.unemphasizedSelectedContentBackground
    palette.text: Theme.label
    palette.button: Theme.controlBackground
    palette.buttonText: Theme.label
    palette.brightText: Theme.onAccent
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.onAccent
    palette.toolTipBase: Theme.controlBackground
    palette.toolTipText: Theme.label
    palette.light: Theme.controlBackground
    palette.midlight: Theme.unemphasizedSelectedContentBackground
    palette.mid: Theme.separator
    palette.dark: Theme.accent
    palette.shadow: Theme.shadow
    palette.link: Theme.accent
}
