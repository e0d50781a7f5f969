// The artwork of a film, book, song or recommendation, with its kind's symbol on a plain tile
// while there is no image.
import QtQuick
import Mivo.Design

MivoAsyncImage {
    property string symbol: "film"
    radius: 5
    placeholder: Rectangle {
        radius: 5
        color: Theme.unemphasizedSelectedTextBackground
        MivoSymbol {
            anchors.centerIn: parent
            name: (parent?.parent?.parent as MediaArtwork)?.symbol ?? "film"  // in the placeholder loader
            size: 15
            color: Theme.secondaryLabel
        }
    }
}
