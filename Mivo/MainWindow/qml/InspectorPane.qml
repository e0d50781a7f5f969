// The inspector beside the content: the detail page of the open save, or the library's
// resource inspector. A related save picked on
// the page becomes the open save; a note linked to it opens in the main column.
import QtQuick
import Mivo.Design
import Mivo.MainWindow
import Mivo.Bookmarks

Rectangle {
    color: Theme.textBackground
    // The detail page is made when a save is first opened, and kept.
    Loader {
        anchors.fill: parent
        active: MainWindow.selectedBookmarkId !== "" || item !== null
        visible: MainWindow.selectedBookmarkId !== ""
        sourceComponent: BookmarkDetailPage {
            objectName: "inspectorDetailPage"
            service: MainWindow.bookmarkDetailSource
            bookmarkId: MainWindow.selectedBookmarkId
            hostSelectsRelated: true
            onRelatedSelected: (id) => MainWindow.openRelatedBookmark(id)
            onOpenNote: (noteId) => MainWindow.selectFromSidebar("note:" + noteId)
        }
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
