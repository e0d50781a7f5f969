// One column of a note split: the main note (column 0) or a side pane with its header and close
// button. The main column and a note pane show the note's editor; a bookmark pane shows the
// save's detail page (or "Bookmark unavailable" without a loaded save); a related save picked
// there takes the pane's place. The editor and the other panes' screens come from their own
// parts of the application.
import QtQuick
import Mivo.Design
import Mivo.MainWindow
import Mivo.Bookmarks

Item {
    id: pane
    property string title
    property string subtitle
    property string symbol
    property string kind: "note"
    property string targetId
    property bool available: true
    property int column: 0
    readonly property bool showsBookmark: pane.column > 0 && pane.kind === "bookmark" && pane.available
    readonly property bool bookmarkMissing: pane.column > 0 && pane.kind === "bookmark" && !pane.available
    readonly property bool showsAsk: pane.column > 0 && pane.kind === "askMivo"
    // The main column's note is the sidebar's selection ("note:<id>").
    readonly property string noteId: pane.column === 0
                                     ? (MainWindow.selectedSidebarKey.startsWith("note:") ? MainWindow.selectedSidebarKey.slice(5) : "")
                                     : (pane.kind === "note" ? pane.targetId : "")
    readonly property bool showsEditor: pane.noteId !== "" && Screens.component("noteEditor") !== null
    readonly property bool showsCanvas: pane.column > 0 && pane.kind === "canvas"
    clip: true
    Rectangle {
        id: header
        visible: pane.column > 0
        width: parent.width; height: visible ? 30 : 0
        color: Theme.controlBackground
        Row {
            x: 10; spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            MivoSymbol { name: pane.symbol; size: 11; color: Theme.accent }
            Text { text: pane.title; font: Theme.font(11, Font.DemiBold); color: Theme.secondaryLabel }
        }
        MivoSymbol {
            anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 18; height: 18
            name: "xmark"; size: 9; weight: Font.DemiBold; color: Theme.tertiaryLabel
            Accessible.ignored: false
            Accessible.role: Accessible.Button
            Accessible.name: "Close pane"
            MouseArea { anchors.fill: parent; onClicked: MainWindow.closePane(pane.column) }
        }
        MivoHairline { edge: "bottom" }
    }
    Loader {
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        active: pane.showsBookmark
        sourceComponent: BookmarkDetailPage {
            id: detailPage
            // In this pane's loader.
            readonly property PaneColumn pane: parent?.parent as PaneColumn
            service: MainWindow.bookmarkDetailSource
            bookmarkId: detailPage.pane?.targetId ?? ""
            hostSelectsRelated: true
            onRelatedSelected: (id) => MainWindow.retargetPane(detailPage.pane.column, id)
            onOpenNote: (noteId) => MainWindow.selectFromSidebar("note:" + noteId)
        }
    }
    Loader {
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        active: pane.showsAsk
        sourceComponent: pane.showsAsk ? Screens.component("askMivoPane") : null
    }
    Loader {
        id: editor
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        active: pane.showsEditor
        sourceComponent: pane.showsEditor ? Screens.component("noteEditor") : null
    }
    Binding { target: editor.item; when: editor.item !== null; property: "noteId"; value: pane.noteId }
    // The canvas editor of the pane's canvas.
    Loader {
        objectName: "canvasPaneLoader"
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        active: pane.showsCanvas
        sourceComponent: pane.showsCanvas ? Screens.component("canvasPane") : null
        onLoaded: item.canvasId = Qt.binding(() => pane.targetId)
    }
    Column {
        visible: pane.bookmarkMissing
        anchors.centerIn: parent
        spacing: 8
        MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "exclamationmark.triangle"; size: 24; color: Theme.tertiaryLabel }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Bookmark unavailable"; font: Theme.font(12); color: Theme.secondaryLabel }
    }
    Column {
        visible: !pane.showsBookmark && !pane.bookmarkMissing && !pane.showsAsk && !pane.showsEditor && !pane.showsCanvas
        anchors.top: header.bottom; anchors.topMargin: 28
        x: 28; width: parent.width - 56
        spacing: 8
        Text { width: parent.width; text: pane.column === 0 ? pane.title : (pane.subtitle || pane.title); font: Theme.title; color: Theme.label; wrapMode: Text.Wrap; textFormat: Text.PlainText }
    }
}
