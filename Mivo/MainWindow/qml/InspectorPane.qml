// The inspector beside the content: the detail page of the open save, or the library's
// resource inspector. A related save picked on
// the page becomes the open save; a note linked to it opens in the main column.
import QtQuick
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    color: Theme.textBackground
    // The detail page is compiled and made when a save is first opened, and kept.
    Loader {
        id: detail
        anchors.fill: parent
        active: MainWindow.selectedBookmarkId !== "" || item !== null
        visible: MainWindow.selectedBookmarkId !== ""
        sourceComponent: active ? Screens.view("Mivo.Bookmarks", "BookmarkDetailPage") : null
        onLoaded: {
            item.objectName = "inspectorDetailPage"
            item.hostSelectsRelated = true
        }
    }
    Binding { target: detail.item; property: "service"; value: MainWindow.bookmarkDetailSource; when: detail.item !== null }
    Binding { target: detail.item; property: "bookmarkId"; value: MainWindow.selectedBookmarkId; when: detail.item !== null }
    Connections {
        target: detail.item
        ignoreUnknownSignals: true
        function onRelatedSelected(id) { MainWindow.openRelatedBookmark(id) }
        function onOpenNote(noteId) { MainWindow.selectFromSidebar("note:" + noteId) }
    }
    // The library's inspector: one category's resources, or one resource of it.
    Loader {
        objectName: "libraryInspector"
        anchors.fill: parent
        active: MainWindow.showsLibraryInspector
        visible: active && MainWindow.selectedBookmarkId === ""
        sourceComponent: active ? Screens.component("libraryInspector") : null
    }
    MivoHairline { edge: "leading" }
}
