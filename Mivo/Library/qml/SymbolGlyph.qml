// A system symbol drawn as a glyph of the bundled font.
import QtQuick

Text {
    property string symbol: ""
    property real pointSize: 11
    readonly property var glyphs: ({
        "magnifyingglass": "\u2315", "xmark": "\u2715", "xmark.circle.fill": "\u2297",
        "line.3.horizontal.decrease": "\u2630", "line.3.horizontal.decrease.circle": "\u2298",
        "arrow.up.arrow.down": "\u21c5", "arrow.down": "\u2193", "arrow.up": "\u2191",
        "textformat": "A", "tag": "\u2302", "checkmark": "\u2713", "tray": "\u2610",
        "film": "\u25a3", "graduationcap": "\u2655", "fork.knife.circle": "\u2668", "lightbulb": "\u2600",
        "hammer": "\u2692", "newspaper": "\u2637", "briefcase": "\u25a4", "airplane": "\u2708",
        "fork.knife": "\u2668", "figure.run": "\u263b", "desktopcomputer": "\u25a1", "archivebox": "\u25a6",
        "play.fill": "\u25b6", "camera": "\u25c9", "music.note": "\u266a", "f.circle.fill": "f",
        "inset.filled.rectangle": "\u25a0", "music.note.list": "\u266b",
        "bubble.left.and.bubble.right": "\u2637", "link": "\u221e", "doc.on.clipboard": "\u2398",
        "safari": "\u25ce", "doc.on.doc": "\u2750", "trash": "\u2421", "calendar": "\u2637",
        "doc.text": "\u2630", "bookmark": "\u25ae", "rectangle.3.group": "\u25a6", "sparkles": "\u2728",
        "exclamationmark.triangle": "\u26a0"
    })
    text: glyphs[symbol] !== undefined ? glyphs[symbol] : "\u2022"
    font.family: "DejaVu Sans"
    font.pixelSize: pointSize
    textFormat: Text.PlainText
    Accessible.ignored: true
}
