// One save as a row of a list: thumbnail, title with its status, source line with the summary,
// age and selection mark; a hover fill and a context menu that opens or copies the link. A pure
// view of `save` (the map of BookmarkViews.rowData); clicks and selection belong to the host.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Bookmarks

Item {
    id: row
    property var save: ({})
    property bool isSelected: false
    // Hosts with a context menu of their own turn this one off.
    property bool showsContextMenu: true
    readonly property bool isHovered: hover.hovered
    readonly property bool hasBrowserLink: String(save.browserURL || "") !== ""
    readonly property bool hasCopyableLink: (save.copyableLink || "") !== ""

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitWidth: 480
    implicitHeight: Math.max(46, texts.implicitHeight + 12)
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: save.displayTitle || ""
    Accessible.description: (save.accessibilityValue || "") + (isSelected ? ", Selected" : "")
    Accessible.selected: isSelected

    HoverHandler { id: hover }

    Rectangle {
        anchors.fill: parent
        color: row.isSelected ? Theme.unemphasizedSelectedContentBackground
                              : (row.isHovered ? Theme.quaternaryLabel : "transparent")
        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 130; easing.type: Easing.OutQuad } }
    }

    BookmarkThumbnail {
        id: thumb
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 32; height: 32
        cornerRadius: 4
        iconSize: 12
        thumbnailMediaObjectId: row.save.thumbnailMediaObjectId || ""
        thumbnailURL: row.save.thumbnailURL || ""
        typeIconName: row.save.typeIconName || "link"
        placeholderColor: Theme.unemphasizedSelectedTextBackground
        iconColor: Theme.tertiaryLabel
        outlineColor: Theme.separator
    }

    Column {
        id: texts
        anchors.left: thumb.right
        anchors.leftMargin: 10
        anchors.right: age.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Row {
            width: parent.width
            spacing: 8
            Text {
                id: title
                width: Math.min(implicitWidth, parent.width - (status.visible ? status.width + 8 : 0))
                text: row.save.displayTitle || ""
                textFormat: Text.PlainText
                font: Theme.font(12.5, Font.Medium)
                color: Theme.label
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            MivoStatusIndicator {
                id: status
                anchors.verticalCenter: title.verticalCenter
                visible: row.save.hasStatus === true
                text: row.save.statusText || ""
                tone: row.save.statusTone || StatusTone.Neutral
                icon: row.save.statusIcon || ""
            }
        }
        Row {
            width: parent.width
            spacing: 6
            readonly property bool hasSummary: (row.save.summary || "") !== ""
            Text {
                id: source
                visible: text !== ""
                width: Math.min(implicitWidth, parent.width)
                text: row.save.sourceLine || ""
                textFormat: Text.PlainText
                font: Theme.font(10.5)
                color: Theme.secondaryLabel
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text { id: dot; visible: parent.hasSummary; text: "\u00b7"; font: Theme.font(10); color: Theme.tertiaryLabel }
            Text {
                visible: parent.hasSummary
                width: Math.max(0, parent.width - source.width - dot.width - 12)
                text: row.save.summary || ""
                textFormat: Text.PlainText
                font: Theme.font(10.5)
                color: Theme.tertiaryLabel
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    Text {
        id: age
        anchors.right: mark.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        horizontalAlignment: Text.AlignRight
        text: row.save.ageText || ""
        font: Theme.font(9.5, Font.Normal, true)
        color: Theme.tertiaryLabel
    }

    MivoSymbol {
        id: mark
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 14; height: 14
        name: "checkmark.circle.fill"
        size: 12
        weight: Font.Medium
        color: Theme.accent
        opacity: row.isSelected ? 1 : 0
    }

    Rectangle { anchors.bottom: parent.bottom; x: 52; width: parent.width - 52; height: Theme.outlineWidth; color: Theme.separator }

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: row.showsContextMenu
        onTapped: if (row.hasBrowserLink || row.hasCopyableLink) (contextMenu.createObject(row, { owner: row }) as Menu)?.popup()
    }

    // Made when it opens and gone when it closes: a row holds no menu of its own.
    Component {
        id: contextMenu
        Menu {
            id: rowMenu
            // The row it opened on.
            property var owner: null
            onClosed: destroy()
            MenuItem {
                text: qsTr("Open in Browser")
                visible: rowMenu.owner?.hasBrowserLink ?? false
                height: visible ? implicitHeight : 0
                onTriggered: BookmarkViews.openWebLink(rowMenu.owner.save.browserURL)
            }
            MenuItem {
                text: qsTr("Copy Link")
                visible: rowMenu.owner?.hasCopyableLink ?? false
                height: visible ? implicitHeight : 0
                onTriggered: BookmarkViews.copyToPasteboard(rowMenu.owner.save.copyableLink)
            }
        }
    }
}
