// The gallery card of one save: its picture (or a glyph tile for saves without one, or a
// "Processing" panel in the picture's or tile's place while the backend enriches it), title, meta
// row with the save's age, status badge (the panel's alone while it shows) and, without a
// picture, a two-line preview. The processing panel pulses a few times when
// it comes on screen, then rests: a save that stays in processing costs no frames. A pure view
// of `save` (the map of BookmarkViews.cardData); clicks and selection belong to the host.
import QtQuick
import Mivo.Design
import Mivo.Data

Item {
    id: card
    property var save: ({})
    property bool isSelected: false
    // The picture's height at most (a strip of cards keeps its height).
    property real mediaHeightLimit: Infinity
    readonly property bool isHovered: hover.hovered
    readonly property real cardCornerRadius: 8
    readonly property real mediaCornerRadius: 6
    readonly property string layoutKind: save.layout || "text"

    implicitWidth: 220
    implicitHeight: content.implicitHeight + 16
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: save.displayTitle || ""
    Accessible.description: (save.accessibilityValue || "") + (isSelected ? ", Selected" : "")
    Accessible.selected: isSelected

    HoverHandler { id: hover }

    Rectangle {
        id: shell
        anchors.fill: parent
        radius: card.cardCornerRadius
        color: card.isSelected ? Theme.unemphasizedSelectedContentBackground
                               : (card.isHovered ? Theme.quaternaryLabel : Theme.textBackground)
        border.color: card.isSelected ? Theme.accent : Theme.separator
        border.width: card.isSelected ? Math.max(1, Theme.outlineWidth) : Theme.outlineWidth
        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 130; easing.type: Easing.OutQuad } }
    }

    component TypeGlyph: Rectangle {
        id: glyph
        property real glyphSize: 18
        property int glyphWeight: Font.DemiBold
        property color glyphColor: Theme.secondaryLabel
        property string symbol: "link"
        color: Theme.unemphasizedSelectedTextBackground
        MivoSymbol { anchors.centerIn: parent; name: glyph.symbol; size: glyph.glyphSize; weight: glyph.glyphWeight; color: glyph.glyphColor }
    }

    component MediaOutline: Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: Theme.separator
        border.width: Theme.outlineWidth
    }

    Column {
        id: content
        x: 8; y: 8
        width: card.width - 16
        spacing: 10

        // Picture area, processing panel or glyph tile.
        Item {
            id: media
            width: parent.width
            // A save in processing keeps the place its picture or tile takes once it is done, so
            // that it stands as tall as its neighbours.
            readonly property bool showsTile: card.layoutKind === "text" || (card.layoutKind === "processing" && card.save.hasThumbnail !== true)
            height: showsTile ? 82 : Math.min(card.mediaHeightLimit, width / (card.save.aspectRatio || 1.333))

            Rectangle {
                id: mediaClip
                anchors.fill: parent
                radius: card.mediaCornerRadius
                clip: true
                color: "transparent"

                TypeGlyph {
                    anchors.fill: parent
                    visible: card.layoutKind !== "processing"
                    radius: card.mediaCornerRadius
                    symbol: card.save.typeIconName || "link"
                    glyphSize: card.layoutKind === "text" ? 26 : 18
                    glyphWeight: card.layoutKind === "text" ? Font.Normal : Font.DemiBold
                    glyphColor: card.layoutKind === "text" ? Theme.tertiaryLabel : Theme.secondaryLabel
                }
                V2BookmarkVariantImage {
                    id: picture
                    anchors.fill: parent
                    visible: card.layoutKind === "media"
                    mediaObjectId: card.save.thumbnailMediaObjectId || ""
                    fallbackURL: card.save.thumbnailURL || ""
                    radius: card.mediaCornerRadius
                    placeholder: null
                }
                // The type glyph over the picture until it is there.
                TypeGlyph {
                    anchors.fill: parent
                    visible: picture.visible && picture.phase !== MivoAsyncImageItem.Success
                    radius: card.mediaCornerRadius
                    symbol: card.save.typeIconName || "link"
                }
                Rectangle {
                    visible: card.layoutKind === "media" && card.save.isYouTube === true
                    x: 10; y: 10; width: 26; height: 26; radius: 13
                    color: Theme.withAlpha(Theme.scrim, 0.64)
                    MivoSymbol { anchors.centerIn: parent; anchors.horizontalCenterOffset: 1; name: "play.fill"; size: 10; weight: Font.Bold; color: Theme.overlayForeground }
                }
                Rectangle {
                    id: processingPanel
                    anchors.fill: parent
                    visible: card.layoutKind === "processing"
                    radius: card.mediaCornerRadius
                    color: Theme.unemphasizedSelectedTextBackground
                    Column {
                        id: pulse
                        objectName: "processingPulse"
                        anchors.centerIn: parent
                        spacing: 8
                        MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "ellipsis.circle"; size: 24; weight: Font.Normal }
                        MivoStatusIndicator { anchors.horizontalCenter: parent.horizontalCenter; text: "Processing"; tone: StatusTone.Info; icon: "ellipsis.circle.fill" }
                        // Three pulses from the moment the panel shows, ending still. A value source
                        // of the opacity: an animation naming its target inside it was destroyed
                        // with the card while still bound to it.
                        SequentialAnimation on opacity {
                            running: processingPanel.visible && !Theme.reduceMotion
                            loops: 3
                            NumberAnimation { to: 0.4; duration: 1000; easing.type: Easing.InOutQuad }
                            NumberAnimation { to: 1; duration: 1000; easing.type: Easing.InOutQuad }
                        }
                    }
                }
            }
            MediaOutline { radius: card.mediaCornerRadius }
        }

        // Title block.
        Column {
            width: parent.width
            spacing: 6
            Text {
                width: parent.width
                text: card.save.displayTitle || ""
                textFormat: Text.PlainText
                font: Theme.font(13, Font.DemiBold)
                color: Theme.label
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Row {
                width: parent.width
                spacing: 5
                MivoSymbol { width: 11; anchors.verticalCenter: parent.verticalCenter; name: card.save.categoryIconName || "tag.fill"; size: 9; weight: Font.Medium; color: Theme.secondaryLabel }
                Text {
                    id: metaLabel
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - 11 - age.width - 19)
                    text: card.save.metaLabel || ""
                    textFormat: Text.PlainText
                    font: Theme.font(10)
                    color: Theme.secondaryLabel
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Item { width: Math.max(4, parent.width - 11 - metaLabel.width - age.width - 15); height: 1 }
                Text {
                    id: age
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.save.ageText || ""
                    font: Theme.font(9, Font.Normal, true)
                    color: Theme.tertiaryLabel
                }
            }
        }

        // The processing panel says it already.
        MivoStatusIndicator {
            visible: card.save.hasStatus === true && card.layoutKind !== "processing"
            text: card.save.statusText || ""
            tone: card.save.statusTone || StatusTone.Neutral
            icon: card.save.statusIcon || ""
        }

        Text {
            visible: card.layoutKind === "text" && (card.save.previewText || "") !== ""
            width: parent.width
            text: card.save.previewText || ""
            textFormat: Text.PlainText
            font: Theme.caption
            color: Theme.secondaryLabel
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    // Selection badge.
    Rectangle {
        visible: card.isSelected
        x: card.width - 12 - width; y: 12
        width: 18; height: 18; radius: 4
        color: Theme.textBackground
        border.color: Theme.accent
        border.width: Theme.outlineWidth
        MivoSymbol { anchors.centerIn: parent; name: "checkmark"; size: 9; weight: Font.Bold; color: Theme.label }
    }
}
