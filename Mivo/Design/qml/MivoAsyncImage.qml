import QtQuick
import Mivo.Design
import Mivo.Data

// The image at `url`, loaded through the shared image loader and decoded at `sourceSize` (by
// default this item's size); `placeholder` shows while there is no image (no URL, loading, or a
// failed load), and may read `phase` to tell them apart. `imageSize` is the decoded image's size
// in pixels (empty while there is none).
Item {
    id: root

    property url url
    property int fillMode: MivoAsyncImageItem.Fill
    property real radius: 0
    property size sourceSize
    property Component placeholder: plainFill
    readonly property int phase: image.phase
    readonly property alias imageSize: image.imageSize

    MivoAsyncImageItem {
        id: image
        anchors.fill: parent
        loader: MivoImageLoader
        url: root.url
        fillMode: root.fillMode
        radius: root.radius
        sourceSize: root.sourceSize
    }

    Loader {
        anchors.fill: parent
        active: image.phase !== MivoAsyncImageItem.Success
        sourceComponent: root.placeholder
    }

    Component {
        id: plainFill
        Rectangle {
            color: Theme.imagePlaceholder
            radius: (parent?.parent as MivoAsyncImage)?.radius ?? 0  // in the placeholder loader
        }
    }
}
