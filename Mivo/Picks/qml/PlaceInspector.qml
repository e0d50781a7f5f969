// The details column of the places map: the selected place's name and label, its picture (the
// related save's thumbnail, else the place's emoji), "Directions" and "Website", and the related
// save as a card that opens it in a sheet. Without a selected place, the empty state.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Rectangle {
    id: inspector
    // The selected place and its save, as plain values; empty maps for none.
    property var pin: ({})
    property var bookmark: ({})
    readonly property bool hasPin: pin.id !== undefined
    readonly property bool hasSave: bookmark.id !== undefined
    readonly property bool hasPicture: hasSave && ((bookmark.thumbnailMediaObjectId || "") !== ""
                                                   || (bookmark.thumbnailURL || "") !== "")
    signal openDetails(string bookmarkId)
    signal openDirections(string pinId)

    color: Theme.textBackground

    ScrollView {
        objectName: "inspectorScroll"
        anchors.fill: parent
        visible: inspector.hasPin
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        Column {
            x: 16; y: 16
            width: inspector.width - 32
            spacing: 16
            bottomPadding: 32

            Column {
                width: parent.width
                spacing: 16
                Text {
                    objectName: "inspectorName"
                    width: parent.width
                    text: inspector.pin.name || ""
                    font: Theme.font(17, Font.DemiBold); color: Theme.label
                    wrapMode: Text.Wrap; textFormat: Text.PlainText
                }
                Text {
                    width: parent.width
                    text: inspector.pin.label || ""
                    font: Theme.font(12); color: Theme.secondaryLabel
                    wrapMode: Text.Wrap; textFormat: Text.PlainText
                }
            }

            // The picture block: the save's picture at 150 pt, else the emoji at 120 pt.
            Item {
                objectName: "pictureBlock"
                width: parent.width
                height: inspector.hasPicture ? 150 : 120
                // The placeholder, under the picture until the picture has loaded.
                Rectangle {
                    objectName: "emojiPlaceholder"
                    anchors.fill: parent
                    radius: 6
                    color: Theme.controlBackground
                    Text { anchors.centerIn: parent; text: inspector.pin.emoji || ""; font: Theme.font(34) }
                }
                V2BookmarkVariantImage {
                    objectName: "savePicture"
                    anchors.fill: parent
                    visible: inspector.hasPicture
                    mediaObjectId: inspector.hasPicture ? (inspector.bookmark.thumbnailMediaObjectId || "") : ""
                    fallbackURL: inspector.hasPicture ? (inspector.bookmark.thumbnailURL || "") : ""
                    radius: 6
                    placeholder: null
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: "transparent"
                    border.color: Theme.separator; border.width: Theme.outlineWidth
                }
            }

            Row {
                spacing: 8
                Button {
                    objectName: "directionsButton"
                    text: "Directions"
                    font: Theme.font(11)
                    onClicked: inspector.openDirections(inspector.pin.id)
                }
                Button {
                    objectName: "websiteButton"
                    visible: inspector.hasSave && (inspector.bookmark.websiteURL || "") !== ""
                    text: "Website"
                    highlighted: true
                    font: Theme.font(11)
                    onClicked: Qt.openUrlExternally(inspector.bookmark.websiteURL)
                }
            }

            Rectangle { width: parent.width; height: Theme.outlineWidth; color: Theme.outline }

            Text {
                text: "RELATED SAVE"
                font: Theme.font(11, Font.DemiBold); color: Theme.secondaryLabel
            }

            Text {
                objectName: "missingSave"
                visible: !inspector.hasSave
                width: parent.width
                text: "The linked save is not in the current local bookmark page."
                font: Theme.font(12); color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }

            Rectangle {
                objectName: "relatedSaveCard"
                visible: inspector.hasSave
                width: parent.width
                height: Math.max(36, cardTitle.implicitHeight) + 16
                radius: 6
                color: Theme.controlBackground
                Accessible.role: Accessible.Button
                Accessible.name: cardTitle.text
                BookmarkThumbnail {
                    id: cardThumb
                    x: 8; anchors.verticalCenter: parent.verticalCenter
                    width: 36; height: 36
                    cornerRadius: 4; iconSize: 13
                    thumbnailMediaObjectId: inspector.bookmark.thumbnailMediaObjectId || ""
                    thumbnailURL: inspector.bookmark.thumbnailURL || ""
                    typeIconName: inspector.bookmark.typeIconName || "link"
                }
                Text {
                    id: cardTitle
                    anchors.left: cardThumb.right; anchors.leftMargin: 8
                    anchors.right: chevron.left; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: inspector.bookmark.title || ""
                    font: Theme.font(12, Font.Medium); color: Theme.label
                    wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; textFormat: Text.PlainText
                }
                MivoSymbol {
                    id: chevron
                    anchors.right: parent.right; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.right"; size: 9; weight: Font.DemiBold
                    color: Theme.tertiaryLabel
                }
                TapHandler { onTapped: inspector.openDetails(inspector.bookmark.id) }
            }

            TextEdit {
                objectName: "savePreview"
                visible: inspector.hasSave && text !== ""
                width: parent.width
                readOnly: true; selectByMouse: true
                text: inspector.hasSave ? (inspector.bookmark.previewText || "") : ""
                font: Theme.font(12); color: Theme.secondaryLabel
                wrapMode: Text.Wrap; textFormat: TextEdit.PlainText
                // At most six lines.
                height: Math.min(implicitHeight, 6 * fontMetrics.lineSpacing)
                clip: true
                FontMetrics { id: fontMetrics; font: Theme.font(12) }
            }
        }
    }

    Column {
        objectName: "inspectorEmpty"
        visible: !inspector.hasPin
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 8
        MivoSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "mappin.and.ellipse"; size: 22; color: Theme.tertiaryLabel
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Select a place"
            font: Theme.font(13, Font.DemiBold); color: Theme.label
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Place details and its related save will appear here."
            font: Theme.font(12); color: Theme.secondaryLabel
            wrapMode: Text.Wrap
        }
    }
}
