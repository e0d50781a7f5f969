import QtQuick
import QtTest
import Mivo.Library

Item {
    id: host
    width: 1280
    height: 800

    property var view: null
    Component { id: browserView; LibraryBrowserView {} }

    TestCase {
        name: "LibraryKeyboard"
        when: windowShown

        function init() {
            testBrowser.selectSidebarItem("home")
            testBrowser.selectSidebarItem("allBookmarks")
            testBrowser.presentation.closeFilterPanel()
            testBrowser.presentation.viewMode = "list"
            host.view = browserView.createObject(host)
            host.view.forceActiveFocus()
            waitForRendering(host.view)
        }

        function cleanup() {
            host.view.destroy()
            host.view = null
        }

        function row(index) {
            const list = findChild(host.view, "savesList")
            list.positionViewAtIndex(index, ListView.Contain)
            return list.itemAtIndex(index)
        }

        function test_arrowsMoveTheSelectionAndStopAtTheEnds() {
            keyClick(Qt.Key_Down)
            compare(testBrowser.selection.selectedBookmarkId, "s0")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(testBrowser.selection.selectedBookmarkId, "s2")
            keyClick(Qt.Key_Up)
            compare(testBrowser.selection.selectedBookmarkId, "s1")
            for (let i = 0; i < 10; ++i) keyClick(Qt.Key_Down)
            compare(testBrowser.selection.selectedBookmarkId, "s7")
            compare(testBrowser.selection.multiSelectedCount, 1)
        }

        function test_clicksSelectAndEscapeCollapses() {
            mouseClick(row(1))
            compare(testBrowser.selection.selectedBookmarkId, "s1")
            mouseClick(row(4), 10, 10, Qt.LeftButton, Qt.ShiftModifier)
            compare(testBrowser.selection.multiSelectedCount, 4)
            verify(findChild(host.view, "bulkSelectionBar").visible)
            mouseClick(row(6), 10, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(testBrowser.selection.selectedBookmarkId, "s6")
            compare(testBrowser.selection.multiSelectedCount, 5)
            keyClick(Qt.Key_Escape)
            compare(testBrowser.selection.multiSelectedCount, 1)
            compare(testBrowser.selection.selectedBookmarkId, "s6")
            verify(!findChild(host.view, "bulkSelectionBar").visible)
        }

        function test_keysGoElsewhereWhileThePanelOrSearchIsActive() {
            keyClick(Qt.Key_Down)
            compare(testBrowser.selection.selectedBookmarkId, "s0")
            mouseClick(findChild(host.view, "filterButton"))
            verify(findChild(host.view, "filterPopover").visible)
            keyClick(Qt.Key_Down)
            compare(testBrowser.selection.selectedBookmarkId, "s0")
            keyClick(Qt.Key_Escape)
            verify(!testBrowser.presentation.showBookmarkFilters)

            const search = findChild(host.view, "searchField")
            mouseClick(search)
            verify(search.activeFocus)
            keyClick(Qt.Key_Down)
            compare(testBrowser.selection.selectedBookmarkId, "s0")
            keyClick(Qt.Key_7)
            compare(testBrowser.query.searchText, "7")
            tryCompare(testBrowser.listing, "visibleCount", 1)
            mouseClick(row(0))
            verify(!testBrowser.presentation.isBookmarkSearchFocused)
            compare(testBrowser.selection.selectedBookmarkId, "s7")
            keyClick(Qt.Key_Up)
            compare(testBrowser.selection.selectedBookmarkId, "s7")
            testBrowser.query.clearFilters()
        }

        function test_tabsSwitchTheLayout() {
            mouseClick(findChild(host.view, "galleryTab"))
            compare(testBrowser.presentation.viewMode, "grid")
            const strip = findChild(host.view, "galleryStrip")
            verify(strip.visible)
            mouseClick(findChild(host.view, "tableTab"))
            compare(testBrowser.presentation.viewMode, "list")
        }
    }
}
