// A surface in the window's look: its background, and the palette every Qt Quick control inside
// it draws with (buttons, switches, fields, menus), in the current appearance. Highlighted text
// keeps the label colour: a pop-up picker draws its highlighted row in the window's palette, on a
// light background, and the accent's text colour would leave that row blank. Disabled controls
// draw their text and fills in the muted colours, so they read as disabled; those roles are set per
// colour group, since a role set as a whole would also overwrite its disabled colour.
import QtQuick
import Mivo.Design

Rectangle {
    color: Theme.textBackground
    palette.window: Theme.textBackground
    palette.active.windowText: Theme.label
    palette.inactive.windowText: Theme.label
    palette.disabled.windowText: Theme.tertiaryLabel
    palette.base: Theme.controlBackground
    palette.alternateBase: Theme.unemphasizedSelectedContentBackground
    palette.active.text: Theme.label
    palette.inactive.text: Theme.label
    palette.disabled.text: Theme.tertiaryLabel
    palette.active.button: Theme.controlBackground
    palette.inactive.button: Theme.controlBackground
    palette.disabled.button: Theme.unemphasizedSelectedContentBackground
    palette.active.buttonText: Theme.label
    palette.inactive.buttonText: Theme.label
    palette.disabled.buttonText: Theme.tertiaryLabel
    palette.active.brightText: Theme.onAccent
    palette.inactive.brightText: Theme.onAccent
    palette.disabled.brightText: Theme.tertiaryLabel
    palette.active.highlight: Theme.accent
    palette.inactive.highlight: Theme.accent
    palette.disabled.highlight: Theme.unemphasizedSelectedContentBackground
    palette.highlightedText: Theme.label
    palette.toolTipBase: Theme.controlBackground
    palette.toolTipText: Theme.label
    palette.light: Theme.controlBackground
    palette.midlight: Theme.unemphasizedSelectedContentBackground
    palette.mid: Theme.separator
    palette.active.dark: Theme.accent
    palette.inactive.dark: Theme.accent
    palette.disabled.dark: Theme.unemphasizedSelectedContentBackground
    palette.shadow: Theme.shadow
    palette.link: Theme.accent
}
