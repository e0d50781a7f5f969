// The import queue's preview: a header row, the first 100 items (title over address, folder,
// source) and, for longer queues, how many there are in all.
import QtQuick
import QtQuick.Layouts
import Mivo.Design
import Mivo.Capture

ColumnLayout {
    id: table
    objectName: "importPreview"
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 30
        color: Theme.controlBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Text { Layout.fillWidth: true; text: "ITEM"; font.family: Theme.fontFamily; font.pixelSize: 9; font.weight: Font.DemiBold; color: Theme.tertiaryLabel }
            Text { Layout.preferredWidth: 140; text: "FOLDER"; font.family: Theme.fontFamily; font.pixelSize: 9; font.weight: Font.DemiBold; color: Theme.tertiaryLabel }
            Text { Layout.preferredWidth: 90; text: "SOURCE"; font.family: Theme.fontFamily; font.pixelSize: 9; font.weight: Font.DemiBold; color: Theme.tertiaryLabel }
        }
    }
    Repeater {
        model: Import.preview
        delegate: Item {
            id: row
            required property string title
            required property string url
            required property string folder
            required property string source
            required property bool last
            Layout.fillWidth: true
            implicitHeight: 43
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 10
                MivoSymbol { Layout.preferredWidth: 18; name: "link"; size: 10; color: Theme.tertiaryLabel }
                Column {
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        width: parent.width
                        text: row.title; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1
                        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.label
                    }
                    Text {
                        width: parent.width
                        text: row.url; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1
                        font.family: Theme.fontFamily; font.pixelSize: 9; color: Theme.tertiaryLabel
                    }
                }
                Text {
                    Layout.preferredWidth: 140
                    text: row.folder; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1
                    font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.secondaryLabel
                }
                Text {
                    Layout.preferredWidth: 90
                    text: row.source
                    font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.secondaryLabel
                }
            }
            Rectangle {
                visible: !row.last
                x: 40
                width: parent.width - 40
                height: Theme.outlineWidth
                anchors.bottom: parent.bottom
                color: Theme.separator
            }
        }
    }
    Text {
        objectName: "importPreviewFooter"
        visible: Import.count > 100
        Layout.margins: 10
        text: "Showing the first 100 of " + Theme.countText(Import.count) + " items"
        font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.secondaryLabel
    }
}
