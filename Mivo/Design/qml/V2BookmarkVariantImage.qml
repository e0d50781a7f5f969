import QtQuick
import Mivo.Design
import QtQuick.Window
import Mivo.Data

// A media object's image in the variant that suits its size on this screen, through a signed
// read URL; the fallback URL when there is no media object. `placeholder` shows until the
// image is there.
Item {
    id: root

    property string mediaObjectId
    property url fallbackURL
    property int fillMode: MivoAsyncImageItem.Fill
    property real radius: 0
    property Component placeholder
    readonly property url resolvedURL: model.resolvedURL
    readonly property int phase: image.phase

    function placeholderGlyph(symbolName) {
        return Theme.placeholderGlyph(symbolName)
    }

    V2BookmarkVariantImageModel {
        id: model
        resolver: MediaReadURLs
        mediaObjectId: root.mediaObjectId
        fallbackURL: root.fallbackURL
        targetWidth: root.width
        targetHeight: root.height
        displayScale: Screen.devicePixelRatio
    }

    MivoAsyncImage {
        id: image
        anchors.fill: parent
        url: model.resolvedURL
        fillMode: root.fillMode
        radius: root.radius
        placeholder: root.placeholder
    }
}
