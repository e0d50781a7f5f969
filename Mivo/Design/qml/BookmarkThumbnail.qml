import QtQuick
import Mivo.Design
import Mivo.Data

// The thumbnail of one save at an exact size: its media object's image (or its thumbnail URL)
// clipped to rounded corners and outlined, or its type's icon while there is no image. Hosts with
// a themed appearance hand in its colours; the defaults are the light ones.
Item {
    id: root

    property string thumbnailMediaObjectId
    property url thumbnailURL
    property string typeIconName
    property real cornerRadius: 4
    property real iconSize: 12
    property color placeholderColor: Theme.imagePlaceholder
    property color iconColor: Theme.imagePlaceholderSymbol
    property color outlineColor: Theme.imageOutline
    property alias fillMode: variantImage.fillMode
    readonly property alias phase: variantImage.phase

    Accessible.ignored: true

    V2BookmarkVariantImage {
        id: variantImage
        anchors.fill: parent
        mediaObjectId: root.thumbnailMediaObjectId
        fallbackURL: root.thumbnailURL
        radius: root.cornerRadius
        placeholder: null
    }

    // The type's icon while there is no image.
    Rectangle {
        anchors.fill: parent
        visible: variantImage.phase !== MivoAsyncImageItem.Success
        color: root.placeholderColor
        radius: root.cornerRadius

        Text {
            anchors.centerIn: parent
            text: variantImage.placeholderGlyph(root.typeIconName)
            font.pixelSize: root.iconSize
            color: root.iconColor
            textFormat: Text.PlainText
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: root.cornerRadius
        border.color: root.outlineColor
        border.width: Theme.outlineWidth
    }
}
