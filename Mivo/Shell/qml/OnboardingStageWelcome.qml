import QtQuick
import Mivo.Design

// Page 0: five tiles around the product mark.
Item {
    id: stage
    width: 300
    height: 200
    Accessible.ignored: true
    readonly property var tiles: [
        { icon: "bookmark.fill", color: Theme.accent, x: -118, y: -42 },
        { icon: "note.text", color: Theme.systemOrange, x: 122, y: -30 },
        { icon: "music.note", color: Theme.systemPink, x: -96, y: 52 },
        { icon: "link", color: Theme.systemTeal, x: 104, y: 58 },
        { icon: "photo", color: Theme.systemGreen, x: 0, y: -74 }
    ]
    Repeater {
        model: stage.tiles
        StagePanel {
            id: tile
            required property var modelData
            required property int index
            width: 30; height: 30; radius: 8
            shadowOpacity: 0.12; shadowY: 3
            x: (parent?.width ?? 0) / 2 - 15 + tile.modelData.x
            y: (parent?.height ?? 0) / 2 - 15 + tile.modelData.y
            opacity: 0.9 - 0.08 * tile.index
            MivoSymbol { anchors.centerIn: parent; name: tile.modelData.icon; size: 12; color: tile.modelData.color }
        }
    }
    ShellMark { anchors.centerIn: parent; size: 64; glow: true; accent: Theme.accent }
}
