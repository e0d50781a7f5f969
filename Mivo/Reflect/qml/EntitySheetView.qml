// The saves of one entity: in list mode the type badge, the name, the type label and count, then
// one row per save; a row opens the save in place, with a back button to the list. The close
// button (and Escape, through the hosting popup) closes the sheet from either mode.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Bookmarks
import Mivo.Reflect

Rectangle {
    id: view
    objectName: "entitySheet"
    required property EntitySheet sheet
    property QtObject detailSource: null
    color: Theme.textBackground

    // List mode.
    Item {
        anchors.fill: parent
        visible: view.sheet.selectedBookmarkId === ""
        Row {
            id: listHeader
            x: 18; y: 16
            width: parent.width - 36
            height: 38
            spacing: 12
            Rectangle {
                width: 38; height: 38; radius: 19
                color: Theme.withAlpha(Theme.accent, 0.13)
                MivoSymbol { anchors.centerIn: parent; name: view.sheet.typeIcon; size: 15; weight: Font.DemiBold; color: Theme.accent }
            }
            Column {
                width: parent.width - 38 - 24 - 24
                spacing: 1
                anchors.verticalCenter: parent.verticalCenter
                Text { objectName: "entityName"; width: parent.width; text: view.sheet.name; font: Theme.font(17, Font.DemiBold); color: Theme.label; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText }
                Row {
                    spacing: 4
                    Text { objectName: "entityType"; text: view.sheet.typeLabel.toUpperCase(); font: Theme.font(9, Font.Bold, true); color: Theme.accent }
                    Text { text: "\u00b7"; font: Theme.font(9); color: Theme.tertiaryLabel }
                    Text { objectName: "entityCount"; text: view.sheet.countLine; font: Theme.font(10, Font.Medium, true); color: Theme.tertiaryLabel }
                }
            }
            EntityCloseButton { target: view.sheet; anchors.verticalCenter: parent.verticalCenter }
        }
        Rectangle { id: rule; y: listHeader.y + listHeader.height + 14; width: parent.width; height: Theme.outlineWidth; color: Theme.separator }
        ListView {
            objectName: "entityRows"
            anchors.top: rule.bottom; anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: view.sheet.rows
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            delegate: EntitySaveRow { width: ListView.view.width }
        }
    }

    // Detail mode.
    Item {
        anchors.fill: parent
        visible: view.sheet.selectedBookmarkId !== ""
        Row {
            id: navigation
            x: 14; y: 14
            width: parent.width - 28
            height: 26
            spacing: 8
            Rectangle {
                objectName: "entityBack"
                width: backRow.implicitWidth + 20; height: 26; radius: 13
                color: Theme.unemphasizedSelectedTextBackground
                Accessible.role: Accessible.Button
                Accessible.name: "Back to " + view.sheet.name
                Row {
                    id: backRow
                    anchors.centerIn: parent
                    spacing: 4
                    MivoSymbol { name: "chevron.left"; size: 11; weight: Font.Bold; color: Theme.secondaryLabel }
                    Text { text: view.sheet.name; font: Theme.font(12, Font.Medium); color: Theme.secondaryLabel; maximumLineCount: 1; textFormat: Text.PlainText }
                }
                MouseArea { anchors.fill: parent; onClicked: view.sheet.back() }
            }
            Item { width: navigation.width - 24 - 8 - 8 - (backRow.implicitWidth + 20); height: 1 }
            EntityCloseButton { target: view.sheet }
        }
        BookmarkDetailPage {
            anchors.top: navigation.bottom; anchors.topMargin: 6
            anchors.bottom: parent.bottom
            width: parent.width
            service: view.detailSource
            bookmarkId: view.sheet.selectedBookmarkId
        }
    }
}
