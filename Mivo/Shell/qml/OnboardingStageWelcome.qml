import QtQuick

// Page 0: five tiles around the product mark.
Item {
    id: stage
    property ShellPalette theme: ShellPalette {}
    width: 300
    height: 200
    Accessible.ignored: true
    readonly property var tiles: [
        { icon: "bookmark.fill", color: theme.accent, x: -118, y: -42 },
        { icon: "note.text", color: theme.systemOrange, x: 122, y: -30 },
        { icon: "music.note", color: theme.systemPink, x: -96, y: 52 },
        { icon: "link", color: theme.systemTeal, x: 104, y: 58 },
        { icon: "photo", color: theme.systemGreen, x: 0, y: -74 }
    ]
    Repeater {
        model: stage.tiles
        StagePanel {
            required property var modelData
            required property int index
            theme: stage.theme
            width: 30; height: 30; radius: 8
            shadowOpacity: 0.12; shadowY: 3
            x: stage.width / 2 - 15 + modelData.x
            y: stage.height / 2 - 15 + modelData.y
            opacity: 0.9 - 0.08 * index
            ShellSymbol { anchors.centerIn: parent; name: modelData.icon; size: 12; color: modelData.color }
        }
    }
    ShellMark { anchors.centerIn: parent; size: 64; glow: true; accent: stage.theme.accent }
}
