// A song's artwork at a square size, with the "music.note" placeholder while there is no image.
import QtQuick
import Mivo.Design

MivoAsyncImage {
    id: root
    property real side: 36
    width: side
    height: side
    radius: 7
    placeholder: Rectangle {
        radius: 7
        color: Theme.unemphasizedSelectedTextBackground
        MivoSymbol { anchors.centerIn: parent; name: "music.note"; size: 24; color: Theme.secondaryLabel }
    }
}
