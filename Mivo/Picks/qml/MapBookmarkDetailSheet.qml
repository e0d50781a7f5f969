// The related save of a place in a sheet over the map: its title and a close button above the
// save's full detail page. Only the close button (or Escape) closes it.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Bookmarks

Rectangle {
    id: sheet
    property string bookmarkId
    property string title
    property QtObject service
    signal closed()

    implicitWidth: 760
    implicitHeight: 720
    color: Theme.textBackground

    Item {
        id: header
        width: parent.width
        height: 44
        MivoHairline { edge: "bottom" }
        Text {
            objectName: "sheetTitle"
            anchors.left: parent.left; anchors.leftMargin: 16
            anchors.right: closeButton.left; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.title
            font: Theme.font(13, Font.DemiBold); color: Theme.label
            elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText
        }
        ToolButton {
            id: closeButton
            hoverEnabled: true  // for its help, whatever the platform's hover effects
            objectName: "sheetCloseButton"
            anchors.right: parent.right; anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: Theme.glyph("xmark")
            MivoToolTip { text: "Close"; active: closeButton.hovered }
            Accessible.name: "Close"
            onClicked: sheet.closed()
        }
    }

    BookmarkDetailPage {
        objectName: "sheetDetail"
        anchors.top: header.bottom
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        service: sheet.service
        bookmarkId: sheet.bookmarkId
    }
}
