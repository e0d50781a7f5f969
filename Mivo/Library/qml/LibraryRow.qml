// One save as a row of the library list: the bookmark list row with the library's behaviour. A
// click selects it (Control acts as Command, Shift extends a range); a secondary click opens the
// library's context menu; it can be dragged onto a canvas.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Bookmarks

Item {
    id: row
    required property int index
    required property string saveId
    required property var rowData
    required property bool isSelected
    required property bool hasWebLink
    required property var browser
    property bool draggable: true

    width: ListView.view ? ListView.view.width : 600
    height: content.height

    BookmarkListRow {
        id: content
        width: parent.width
        save: row.rowData
        isSelected: row.isSelected
        showsContextMenu: false
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: row.draggable ? dragProxy : null
        onClicked: (event) => {
            if (event.button === Qt.RightButton) {
                (contextMenu.createObject(row, { owner: row }) as Menu)?.popup()
                return
            }
            const modifiers = ((event.modifiers & Qt.ControlModifier) ? 1 : 0) | ((event.modifiers & Qt.ShiftModifier) ? 2 : 0)
            if (row.ListView.view) row.ListView.view.forceActiveFocus()
            row.browser.selection.handleBookmarkClick(row.index, modifiers)
        }
    }
    Item {
        id: dragProxy
        Drag.active: mouse.drag.active
        Drag.dragType: Drag.Automatic
        Drag.mimeData: ({ "com.ondrel.MivoMac.canvas-drop-payload": JSON.stringify({ kind: "bookmark", id: row.saveId }) })
        Drag.supportedActions: Qt.CopyAction
    }

    // Made when it opens and gone when it closes: a row holds no menu of its own.
    Component {
        id: contextMenu
        Menu {
            id: rowMenu
            objectName: "libraryRowMenu"
            // The row it opened on.
            property var owner: null
            readonly property bool hasWebLink: rowMenu.owner?.hasWebLink ?? false
            onClosed: destroy()
            MenuItem { text: qsTr("Open in Browser"); visible: rowMenu.hasWebLink; height: visible ? implicitHeight : 0; onTriggered: rowMenu.owner.browser.operations.openInBrowser(rowMenu.owner.index) }
            MenuItem { text: qsTr("Copy Link"); visible: rowMenu.hasWebLink; height: visible ? implicitHeight : 0; onTriggered: rowMenu.owner.browser.operations.copyLink(rowMenu.owner.index) }
            MenuSeparator { visible: rowMenu.hasWebLink; height: visible ? implicitHeight : 0 }
            MenuItem { text: qsTr("Delete"); onTriggered: rowMenu.owner.browser.operations.requestDelete(rowMenu.owner.index) }
        }
    }
}
