// One member's image, filling its tile; the member's placeholder symbol on the text background
// while there is no image (none, loading or failed).
import QtQuick
import Mivo.Design

MivoAsyncImage {
    id: tile
    property string placeholderSymbol: "bookmark"
    property real symbolSize: 13
    clip: true
    placeholder: Rectangle {
        id: fill
        readonly property MemberTile tile: parent?.parent as MemberTile  // in the placeholder loader
        color: Theme.textBackground
        MivoSymbol { anchors.centerIn: parent; name: fill.tile?.placeholderSymbol ?? "bookmark"; size: fill.tile?.symbolSize ?? 13; color: Theme.tertiaryLabel }
    }
}
