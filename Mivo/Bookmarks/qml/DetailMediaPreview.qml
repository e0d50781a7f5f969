// The media preview of the detail page: a voice-note or Reddit panel, the save's picture (with
// loading and failure placeholders), or its type symbol when the picture's link is unusable.
import QtQuick
import Mivo.Design
import Mivo.Data

Item {
    id: root
    required property var preview
    readonly property real previewHeight: preview.height || 360
    width: parent ? parent.width : 600
    height: previewHeight

    component Panel: Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.textBackground
    }

    Panel {
        visible: root.preview.kind === "voiceNote"
        Column {
            anchors.centerIn: parent
            spacing: 16
            MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "waveform"; size: 22 }
            Text { text: "Voice Note"; font: Theme.bodyStrong; color: Theme.secondaryLabel }
        }
    }
    Panel {
        visible: root.preview.kind === "reddit"
        Column {
            anchors.centerIn: parent
            width: parent.width - 56
            spacing: 14
            MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "bubble.left.and.text.bubble.right.fill"; size: 22 }
            Text {
                visible: text !== ""
                width: parent.width
                text: root.preview.caption || ""
                textFormat: Text.PlainText
                font: Theme.body
                color: Theme.secondaryLabel
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }
    Panel {
        visible: root.preview.kind === "typeIcon"
        Accessible.role: Accessible.Graphic
        Accessible.name: "No preview available"
        MivoSymbol { anchors.centerIn: parent; name: root.preview.typeIconName || "link"; size: 22; color: Theme.tertiaryLabel }
    }

    Item {
        id: picture
        visible: root.preview.kind === "image"
        anchors.fill: parent
        readonly property bool youTube: root.preview.isYouTube === true
        // YouTube fits its frame; other pictures fill a 0.8-wide frame, centred.
        readonly property real frameWidth: youTube ? Math.min(parent.width, root.previewHeight * 16 / 9)
                                                   : Math.min(parent.width, root.previewHeight * 0.8)
        Rectangle {
            id: frame
            anchors.centerIn: parent
            width: picture.frameWidth
            height: root.previewHeight
            radius: 8
            color: picture.youTube && image.phase === MivoAsyncImageItem.Success ? "transparent" : Theme.textBackground
            clip: true
            MivoAsyncImage {
                id: image
                anchors.fill: parent
                url: picture.visible ? (root.preview.url || "") : ""
                fillMode: picture.youTube ? MivoAsyncImageItem.Fit : MivoAsyncImageItem.Fill
                radius: 8
                Accessible.role: Accessible.Graphic
                Accessible.name: root.preview.accessibleName || ""
                placeholder: Component {
                    Rectangle {
                        id: placeholder
                        color: Theme.textBackground
                        radius: 8
                        // In the image's placeholder loader.
                        readonly property bool loading: (parent?.parent as MivoAsyncImage)?.phase === MivoAsyncImageItem.Empty
                        Column {
                            anchors.centerIn: parent
                            spacing: 8
                            MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: placeholder.loading ? "arrow.triangle.2.circlepath" : "photo"; size: 17; color: Theme.tertiaryLabel }
                            Text { text: placeholder.loading ? "Loading preview" : "Preview unavailable"; font: Theme.footnote; color: Theme.secondaryLabel }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        visible: root.preview.kind !== "image"
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.color: Theme.separator
        border.width: Theme.outlineWidth
    }
}
