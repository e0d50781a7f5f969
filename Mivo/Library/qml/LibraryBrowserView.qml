// The library browser: header, then the saves as a table or a gallery (a strip of cards above the
// rows), the loading placeholders or the empty state; the filter panel floats over the top-trailing
// corner and the bulk selection bar over the bottom while several saves are selected. Up, Down,
// Page Up, Page Down, Home and End move the selection and the list keeps the selected row in view;
// Return opens the selected save's link, Escape closes the filter panel or collapses a
// multi-selection. Dropped links go to the window's drop target. Fills its parent.
import QtQuick
import Mivo.Data
import Mivo.Design
import QtQuick.Controls.Basic
import Mivo.Bookmarks
import Mivo.Library

FocusScope {
    id: root
    readonly property LibraryBrowser browser: LibraryBrowser
    // Until the first load has ended an empty list is not yet known to be empty.
    readonly property bool showsPlaceholders: (browser.listing.isLoading || !browser.listing.hasLoaded) && browser.listing.visibleCount === 0
    readonly property bool showsEmptyState: !showsPlaceholders && browser.listing.visibleCount === 0
    anchors.fill: parent
    focus: true

    Keys.onPressed: (event) => {
        if (event.modifiers & ~(Qt.KeypadModifier)) return
        switch (event.key) {
        case Qt.Key_Down:
        case Qt.Key_Up:
        case Qt.Key_PageDown:
        case Qt.Key_PageUp:
        case Qt.Key_Home:
        case Qt.Key_End: event.accepted = browser.handleMoveKey(event.key); break
        case Qt.Key_Return:
        case Qt.Key_Enter: event.accepted = browser.handleReturnKey(); break
        case Qt.Key_Escape: event.accepted = browser.handleEscapeKey(); break
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.textBackground }

    LibraryHeader {
        id: header
        anchors.top: parent.top
        width: parent.width
        height: implicitHeight
        browser: root.browser
        z: 1
    }

    Item {
        id: content
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            objectName: "placeholders"
            width: parent.width
            visible: opacity > 0
            opacity: root.showsPlaceholders ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            Repeater {
                model: root.showsPlaceholders ? 10 : 0
                LibraryPlaceholderRow { required property int index; rowNumber: index }
            }
        }

        LibraryEmptyState {
            objectName: "emptyState"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: opacity > 0
            opacity: root.showsEmptyState ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            browser: root.browser
        }

        BrowserListView {
            id: list
            objectName: "savesList"
            browser: root.browser
            anchors.fill: parent
            visible: root.browser.listing.visibleCount > 0
            clip: true
            reuseItems: true
            keyNavigationEnabled: false
            cacheBuffer: 400
            boundsBehavior: Flickable.StopAtBounds
            // The last row scrolls clear of the multi-selection bar.
            bottomMargin: bulkBar.visible ? bulkBar.height + 2 * bulkBar.anchors.bottomMargin : 0
            model: root.browser.model
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            header: Column {
                id: listHeader
                readonly property BrowserListView list: ListView.view as BrowserListView
                width: listHeader.list?.width ?? 0
                // The strip comes and goes with the layout; keep the list's top in view.
                onHeightChanged: keepTop.restart()
                Timer { id: keepTop; interval: 0; onTriggered: listHeader.list?.positionViewAtBeginning() }
                Item {
                    id: strip
                    objectName: "galleryStrip"
                    readonly property bool shown: listHeader.list?.browser.presentation.viewMode === "grid"
                    visible: shown
                    width: parent.width
                    // As tall as its tallest card, so that the rows' header and the first rows
                    // follow it on the page.
                    height: visible ? 14 + cards.height + 14 : 0
                    BookmarkCardStrip {
                        id: cards
                        objectName: "galleryCards"
                        y: 14
                        width: parent.width
                        height: implicitHeight
                        // No cards are made while the strip is hidden.
                        model: strip.shown ? (listHeader.list?.browser.listing.galleryStrip ?? []) : []
                        delegate: LibraryCard {
                            required property var modelData
                            entry: modelData
                            browser: LibraryBrowser
                        }
                    }
                }
                Rectangle {
                    objectName: "tableHeader"
                    width: parent.width
                    height: 28
                    color: Qt.rgba(Theme.textBackground.r, Theme.textBackground.g, Theme.textBackground.b, 0.55)
                    // Lined up with the bookmark row: texts from 52, the age ending 34 from the right.
                    Row {
                        x: 52
                        width: parent.width - 52 - 34
                        height: parent.height
                        spacing: 10
                        Text { width: parent.width - 48; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Name"); font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.tertiaryLabel }
                        Text { width: 38; anchors.verticalCenter: parent.verticalCenter; horizontalAlignment: Text.AlignRight; text: qsTr("Saved"); font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.tertiaryLabel }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: Theme.outlineWidth; color: Theme.separator }
                }
            }
            delegate: LibraryRow {
                browser: (ListView.view as BrowserListView)?.browser ?? null
                draggable: (ListView.view as BrowserListView)?.browser.presentation.viewMode === "list"
            }
            opacity: 1
            Connections {
                target: root.browser.presentation
                function onViewModeChanged() { modeFade.restart() }
            }
            // Rows replaced by a new list (a search) are read from the top.
            Connections {
                target: root.browser.model
                function onRowsReplaced() { if (!list.atYBeginning) list.positionViewAtBeginning() }
            }
            // The selected row stays in view, whatever moved it; a page key moves over the rows
            // the list shows, less one that stays in view.
            Connections {
                target: root.browser.selection
                function onSelectedBookmarkIdChanged() {
                    const row = root.browser.selection.shownRow()
                    if (row >= 0) list.positionViewAtIndex(row, ListView.Contain)
                }
            }
            readonly property real rowHeight: list.itemAtIndex(Math.max(0, list.indexAt(1, list.contentY + list.height / 2)))?.height ?? 0
            readonly property int pageRows: rowHeight > 0 ? Math.max(1, Math.floor(list.height / rowHeight) - 1) : 10
            onPageRowsChanged: root.browser.presentation.pageRows = pageRows
            Component.onCompleted: root.browser.presentation.pageRows = pageRows
            NumberAnimation { id: modeFade; target: list; property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.InOutQuad }
        }
    }

    BulkSelectionBar {
        id: bulkBar
        objectName: "bulkSelectionBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        visible: root.browser.selection.multiSelectedCount >= 2
        browser: root.browser
        z: 5
        // The window's toasts stay above the bar.
        Binding {
            target: WindowNavigation
            property: "bottomControlsHeight"
            value: bulkBar.height + 16 + 8
            when: bulkBar.visible
            restoreMode: Binding.RestoreValue
        }
    }

    Rectangle {
        objectName: "filterDim"
        anchors.fill: parent
        color: Theme.withAlpha(Theme.scrim, 0.05)
        visible: root.browser.presentation.showBookmarkFilters
        z: 10
        MouseArea { anchors.fill: parent; onClicked: root.browser.presentation.closeFilterPanel() }
    }

    BookmarkFilterPopover {
        objectName: "filterPopover"
        anchors.top: parent.top
        anchors.topMargin: 50
        anchors.right: parent.right
        anchors.rightMargin: 14
        visible: root.browser.presentation.showBookmarkFilters
        transformOrigin: Item.TopRight
        scale: visible ? 1 : 0.97
        Behavior on scale { SpringAnimation { spring: 6; damping: 0.88 } }
        z: 11
        categories: root.browser.filterOptions.categoryFilterOptions
        platforms: root.browser.filterOptions.platformFilterOptions
        anySelected: root.browser.query.filterCount > 0
        onCategoryToggled: (name) => root.browser.query.toggleCategoryFilter(name)
        onPlatformToggled: (name) => root.browser.query.togglePlatformFilter(name)
        onClearRequested: root.browser.query.clearFilters()
        onDoneRequested: root.browser.presentation.closeFilterPanel()
    }
}
