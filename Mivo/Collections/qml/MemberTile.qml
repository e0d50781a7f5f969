// One member's image, filling its tile; the member's placeholder symbol on the text background
// while there is no image (none, loading or failed).
import QtQuick
import Mivo.Design
import Mivo.Data

MivoAsyncImage {
    id: tile
    property string placeholderSymbol: "bookmark"
    property real symbolSize: 13
    clip: true
    placeholder: Rectangle {
        color: Theme.textBackground
        MivoSymbol { anchors.centerIn: parent; name: tile.placeholderSymbol; size: tile.symbolSize; color: Theme.tertiaryLabel }
    }
}
