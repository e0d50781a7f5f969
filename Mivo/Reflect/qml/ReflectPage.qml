// The Reflect dashboard: the fixed header with its status, then, while the library first loads,
// a loading row; with no save after a failed load, why; under 10 saves the locked state with its progress; else today's connection,
// the next steps, "Your Patterns", "Worth Revisiting" and "Saved This Week" in a column at most
// 920 pt wide. Chips open the entity sheet; connection tiles open the save in a sheet.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Bookmarks
import Mivo.Reflect

Rectangle {
    id: page
    objectName: "reflectPage"
    color: Theme.textBackground
    Component.onCompleted: Reflect.appear()
    Component.onDestruction: Reflect.disappear()

    MivoScreenHeader {
        id: header
        width: parent.width
        title: "Reflect"
        subtitle: "Connections and patterns hidden in your saves."
        icon: "sparkles"
        count: Reflect.count
        MivoStatusIndicator {
            objectName: "reflectStatus"
            visible: Reflect.statusText !== ""
            text: Reflect.statusText
            tone: Reflect.statusTone
            icon: Reflect.statusIcon
        }
    }

    Flickable {
        id: scroller
        objectName: "reflectScroller"
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: column.height + 24 + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            y: 24
            width: Math.min(920, scroller.width - 48)
            x: Math.max(24, (scroller.width - width) / 2)
            spacing: 24

            // Loading: the library's first load.
            Column {
                objectName: "reflectLoading"
                visible: Reflect.pageState === "loading"
                width: parent.width
                spacing: 12
                MivoStateRow {
                    width: parent.width
                    title: "Loading your reflection"; message: "Resolving recent saves and their connections."
                    icon: "sparkles"; tone: StatusTone.Neutral
                    BusyIndicator { width: 16; height: 16; running: parent.visible }
                }
                ShimmerBlock { maxWidth: 280; blockHeight: 18; radius: 9 }
                ShimmerBlock { maxWidth: 420; blockHeight: 12; radius: 6 }
                ShimmerBlock { maxWidth: 340; blockHeight: 12; radius: 6 }
            }

            // Unavailable: the library's load failed with no save to show.
            MivoStateRow {
                objectName: "reflectUnavailable"
                visible: Reflect.pageState === "unavailable"
                width: parent.width
                title: Reflect.unavailableTitle; message: Reflect.unavailableMessage
                icon: "exclamationmark.triangle"; tone: StatusTone.Warning
            }

            // Locked: fewer than 10 saves.
            Column {
                objectName: "reflectLocked"
                visible: Reflect.pageState === "locked"
                width: parent.width
                spacing: 16
                MivoStateRow {
                    width: parent.width
                    title: "Reflect unlocks soon"; message: Reflect.lockedMessage
                    icon: "sparkles"; tone: StatusTone.Neutral
                }
                Rectangle {
                    objectName: "unlockBar"
                    width: 360; height: 8; radius: 4
                    color: Theme.unemphasizedSelectedTextBackground
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: "Reflect progress"
                    Accessible.description: Reflect.progressText
                    Rectangle {
                        objectName: "unlockFill"
                        width: Math.max(12, parent.width * Reflect.unlockProgress)
                        height: parent.height; radius: 4
                        color: Theme.accent
                    }
                }
                MivoStatusIndicator { objectName: "remainingText"; text: Reflect.remainingText; tone: StatusTone.Neutral; icon: "arrow.down.circle" }
            }

            // Content.
            ReflectCard {
                objectName: "connectionCard"
                visible: Reflect.pageState === "content"
                width: parent.width
                icon: "sparkles"; tint: Theme.secondaryLabel
                title: "Today's Connection"; trailing: Reflect.todayText
                Column {
                    width: parent.width
                    spacing: 14
                    Row {
                        visible: Reflect.isLoadingDiscovery
                        height: 44; spacing: 8
                        BusyIndicator { width: 16; height: 16; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Finding a connection..."; font: Theme.font(12); color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    }
                    Text {
                        visible: !Reflect.isLoadingDiscovery && !Reflect.hasDiscovery
                        text: "Save more bookmarks to start finding daily connections."
                        font: Theme.font(12); color: Theme.secondaryLabel
                    }
                    Text {
                        objectName: "connectionText"
                        visible: !Reflect.isLoadingDiscovery && Reflect.hasDiscovery
                        width: parent.width
                        text: Reflect.connection; font: Theme.font(15); color: Theme.label
                        lineHeight: 1.2; wrapMode: Text.WordWrap; textFormat: Text.PlainText
                    }
                    Text {
                        visible: !Reflect.isLoadingDiscovery && Reflect.hasDiscovery && Reflect.reason !== ""
                        width: parent.width
                        text: Reflect.reason; font: Theme.font(12); color: Theme.secondaryLabel
                        lineHeight: 1.15; wrapMode: Text.WordWrap; textFormat: Text.PlainText
                    }
                    Row {
                        visible: !Reflect.isLoadingDiscovery && Reflect.hasDiscovery && Reflect.tiles.count > 0
                        spacing: 8
                        Repeater { model: Reflect.tiles; delegate: ConnectionTile {} }
                    }
                }
            }

            ReflectCard {
                objectName: "nextStepsCard"
                visible: Reflect.pageState === "content"
                width: parent.width
                icon: "wand.and.stars"; tint: Theme.accent
                title: "Turn Saves Into Something"
                Column {
                    width: parent.width
                    spacing: 8
                    Text {
                        visible: Reflect.steps.count === 0
                        text: "Keep saving \u2014 next steps appear as patterns emerge"
                        font: Theme.font(11); color: Theme.tertiaryLabel
                    }
                    Repeater {
                        model: Reflect.steps
                        delegate: NextStepRow { width: parent ? parent.width : 0 }
                    }
                }
            }

            ReflectPatterns {
                visible: Reflect.pageState === "content"
                width: parent.width
            }
        }
    }

    // Each sheet shows while its selection holds a value; closing it clears the selection.
    Connections {
        target: Reflect
        function onSelectedBookmarkChanged() {
            if (Reflect.selectedBookmarkId !== "") bookmarkSheet.open()
            else bookmarkSheet.close()
        }
    }
    Connections {
        target: Reflect.entity
        function onChanged() {
            if (Reflect.entity.isOpen) entitySheet.open()
            else entitySheet.close()
        }
    }

    // The save of a connection tile.
    Popup {
        id: bookmarkSheet
        objectName: "reflectBookmarkSheet"
        modal: true
        anchors.centerIn: parent
        width: Math.min(760, page.width - 40)
        height: Math.min(820, page.height - 40)
        padding: 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: Reflect.closeBookmark()
        BookmarkDetailPage {
            anchors.fill: parent
            service: Reflect.detailSource
            bookmarkId: Reflect.selectedBookmarkId
        }
    }

    // The saves of a person or topic.
    Popup {
        id: entitySheet
        objectName: "reflectEntitySheet"
        modal: true
        anchors.centerIn: parent
        width: Math.min(760, page.width - 40)
        height: Math.min(820, page.height - 40)
        padding: 0
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: Reflect.entity.close()
        EntitySheetView { anchors.fill: parent; sheet: Reflect.entity; detailSource: Reflect.detailSource }
    }
}
