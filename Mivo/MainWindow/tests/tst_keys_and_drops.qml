import QtQuick
import QtTest
import Mivo.Library
import Mivo.MainWindow

Item {
    id: window
    width: 1280; height: 800

    MainWindowRoot {
        id: root
        anchors.fill: parent
        focus: true
    }

    TestCase {
        name: "KeysAndDrops"
        when: windowShown

        function initTestCase() {
            Harness.signInWithLibrary()
            tryCompare(WindowGate, "gate", 3)
            MainWindow.selectFromSidebar("allBookmarks")
            root.forceActiveFocus()
        }

        function init() {
            MainWindow.selectFromSidebar("home")
            MainWindow.selectFromSidebar("allBookmarks")
            root.forceActiveFocus()
        }

        function test_arrowsMoveTheSelectionAndReturnOpensIt() {
            keyClick(Qt.Key_Down)
            compare(MainWindow.selectedBookmarkId, "s1")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(MainWindow.selectedBookmarkId, "s3")
            keyClick(Qt.Key_Up)
            compare(MainWindow.selectedBookmarkId, "s2")
            keyClick(Qt.Key_Return)
            compare(Harness.openedURLs(), ["https://www.youtube.com/watch?v=abc123"])
        }

        function test_arrowsAreIgnoredOutsideTheLibrary() {
            MainWindow.selectFromSidebar("home")
            keyClick(Qt.Key_Down)
            compare(MainWindow.selectedBookmarkId, "")
        }

        function test_escapeClosesThePaletteThenCollapsesTheSelection() {
            LibraryBrowser.selection.handleBookmarkClick(3, 0)
            LibraryBrowser.selection.handleBookmarkClick(4, 1)
            compare(Harness.multiSelectedIds(), ["s4", "s5"])
            WindowSheets.showCommandBar = true
            keyClick(Qt.Key_Escape)
            verify(!WindowSheets.showCommandBar)
            compare(MainWindow.multiSelectionCount, 2)
            keyClick(Qt.Key_Escape)
            compare(Harness.multiSelectedIds(), ["s5"])
        }

        function test_droppedLinksAndMarkdown() {
            Harness.dropOn(root, ["https://example.com/notes.md", "file:///tmp/Plan.md"], "")
            compare(Harness.savedLinks(), ["https://example.com/notes.md"])
            compare(Harness.importedNotes(), ["/tmp/Plan.md"])
            Harness.dropOn(root, [], "https://example.com/from-text")
            Harness.dropOn(root, [], "not a link")
            compare(Harness.savedLinks(), ["https://example.com/notes.md", "https://example.com/from-text"])
        }
    }
}
