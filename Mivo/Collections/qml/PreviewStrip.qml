// A collection's preview strip: up to three member images side by side, 2 pt apart, or the
// collection's symbol centred on the text background when it has no members to show.
import QtQuick
import Mivo.Design

Item {
    id: strip
    property var tiles: []
    property string symbol: "folder"
    clip: true
    Rectangle {
        anchors.fill: parent
        visible: strip.tiles.length === 0
        color: Theme.textBackground
        MivoSymbol { anchors.centerIn: parent; name: strip.symbol; size: Math.min(22, 0.24 * strip.height); color: Theme.tertiaryLabel }
    }
    Row {
        anchors.fill: parent
        spacing: 2
        visible: strip.tiles.length > 0
        Repeater {
            model: strip.tiles.map(tile => ({ value: tile, owner: strip }))
            MemberTile {
                required property var modelData
                readonly property PreviewStrip owner: modelData.owner
                width: (owner.width - 2 * (owner.tiles.length - 1)) / owner.tiles.length
                height: owner.height
                url: modelData.value.imageUrl
                placeholderSymbol: modelData.value.placeholder
            }
        }
    }
}
