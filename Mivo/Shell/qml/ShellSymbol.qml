import QtQuick

// A named symbol drawn as a glyph of the system font.
Text {
    property string name
    property real size: 12
    property bool bold: false
    readonly property var glyphs: ({
        "square.and.arrow.down": "⤓", "square.and.arrow.up": "⤒", "square.and.arrow.down.on.square": "⇩",
        "text.magnifyingglass": "⌕", "magnifyingglass": "⌕", "sparkles": "✦", "safari": "◎", "safari.fill": "◉",
        "command": "⌘", "menubar.arrow.down.rectangle": "☰", "clock": "◷", "keyboard": "⌨",
        "bookmark.fill": "❚", "bookmark": "❘", "note.text": "✎", "music.note": "♫", "link": "∞", "photo": "▣",
        "lock.fill": "⚿", "arrow.right": "→", "checkmark.circle.fill": "✔", "fork.knife": "⑂", "return": "↵",
        "wifi": "◠", "battery.75percent": "▭", "bell.badge.fill": "♪", "mic.fill": "●", "waveform": "∿",
        "power": "⚡", "qrcode": "▦", "play.circle": "▶", "exclamationmark.triangle.fill": "⚠",
        "hand.raised.fill": "✋"
    })
    text: glyphs[name] !== undefined ? glyphs[name] : "•"
    font.pixelSize: size
    font.bold: bold
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
