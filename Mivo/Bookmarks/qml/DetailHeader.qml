// The top of the detail page: thumbnail and title, the metadata rows under a hairline, and the
// action bar (primary source action, Share, the more-actions menu), with a failed delete's
// message under it.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Bookmarks

Column {
    id: root
    required property var model
    readonly property var header: model.page.header || ({})
    width: parent ? parent.width : 600
    spacing: 18

    Row {
        width: parent.width
        spacing: 14
        BookmarkThumbnail {
            width: 38; height: 44
            cornerRadius: 6
            iconSize: 18
            thumbnailMediaObjectId: root.header.thumbnailMediaObjectId || ""
            thumbnailURL: root.header.thumbnailURL || ""
            typeIconName: root.header.typeIconName || "link"
            placeholderColor: Theme.unemphasizedSelectedTextBackground
            iconColor: Theme.tertiaryLabel
            outlineColor: Theme.separator
        }
        TextEdit {
            width: parent.width - 52
            text: root.header.displayTitle || ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.font(25, Font.Bold)
            color: Theme.label
            selectionColor: Theme.withAlpha(Theme.accent, 0.3)
            selectedTextColor: Theme.label
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Column {
        width: parent.width
        Rectangle { width: parent.width; height: Theme.outlineWidth; color: Theme.separator }
        Repeater {
            model: root.header.metadata || []
            Item {
                id: entry
                required property var modelData
                width: parent.width
                height: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 12
                Text { id: labelText; y: 6; width: 72; text: entry.modelData.label; textFormat: Text.PlainText; font: Theme.font(11); color: Theme.tertiaryLabel }
                Rectangle { id: dot; visible: entry.modelData.accent; x: 84; y: 6 + labelText.height / 2 - 3; width: 6; height: 6; radius: 3; color: Theme.accent }
                TextEdit {
                    id: valueText
                    x: entry.modelData.accent ? 102 : 84
                    y: 6
                    width: parent.width - x
                    text: entry.modelData.value
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: Theme.font(11.5)
                    color: Theme.secondaryLabel
                }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: Theme.outlineWidth; color: Theme.separator }
            }
        }
    }

    Column {
        width: parent.width
        spacing: 8
        Row {
            spacing: 8
            AbstractButton {
                id: primaryAction
                hoverEnabled: true  // for its help, whatever the platform's hover effects
                objectName: "primaryAction"
                visible: root.header.hasPrimary === true
                height: 28
                leftPadding: 12; rightPadding: 12
                MivoToolTip { text: qsTr("%1 bookmark source").arg(root.header.primaryTitle || ""); active: primaryAction.hovered }
                Accessible.name: root.header.primaryTitle || ""
                contentItem: Row {
                    spacing: 6
                    MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: root.header.primaryIcon || ""; size: 10; weight: Font.DemiBold; color: Theme.overlayForeground }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: root.header.primaryTitle || ""; font: Theme.font(11, Font.Medium); color: Theme.overlayForeground }
                }
                background: Rectangle { radius: 5; color: Theme.accent; opacity: primaryAction.down ? 0.85 : 1 }
                onClicked: root.model.performPrimaryAction()
            }
            AbstractButton {
                id: shareButton
                hoverEnabled: true  // for its help, whatever the platform's hover effects
                visible: root.header.hasShare === true
                height: 28
                leftPadding: 10; rightPadding: 10
                MivoToolTip { text: qsTr("Share bookmark"); blocked: shareMenu.visible; active: shareButton.hovered }
                Accessible.name: qsTr("Share bookmark")
                contentItem: Row {
                    spacing: 5
                    MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "square.and.arrow.up"; size: 11; weight: Font.Medium }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Share"); font: Theme.font(11, Font.Medium); color: Theme.secondaryLabel }
                }
                background: ChipBackground {}
                onClicked: shareMenu.popup()
                Menu {
                    id: shareMenu
                    MenuItem { text: qsTr("Copy Link"); onTriggered: BookmarkViews.copyToPasteboard(String(root.header.shareURL)) }
                    MenuItem { text: qsTr("Open in Browser"); onTriggered: BookmarkViews.openWebLink(root.header.shareURL) }
                }
            }
            AbstractButton {
                id: moreButton
                hoverEnabled: true  // for its help, whatever the platform's hover effects
                objectName: "moreActions"
                width: 30; height: 28
                enabled: !root.model.isDeleting
                MivoToolTip { text: qsTr("More bookmark actions"); blocked: moreMenu.visible; active: moreButton.hovered }
                Accessible.name: root.model.isDeleting ? qsTr("Deleting bookmark") : qsTr("More bookmark actions")
                contentItem: MivoSymbol { name: root.model.isDeleting ? "arrow.clockwise" : "ellipsis"; size: 12; weight: Font.Medium }
                background: ChipBackground {}
                onClicked: moreMenu.popup()
                Menu {
                    id: moreMenu
                    MenuItem { objectName: "deleteItem"; text: qsTr("Delete"); onTriggered: root.model.requestDelete() }
                }
            }
        }
        Row {
            visible: root.model.deleteError !== ""
            spacing: 6
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.triangle"; size: 11; color: Theme.systemRed }
            Text {
                objectName: "deleteError"
                text: root.model.deleteError
                textFormat: Text.PlainText
                font: Theme.footnote
                color: Theme.systemRed
                Accessible.name: "Error: " + text
            }
        }
    }
}
