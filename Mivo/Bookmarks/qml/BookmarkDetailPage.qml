// The detail page of one save: header, status line while the full detail loads, media preview
// and the content sections, in a scrolling column at most 720 pt wide. Hosts give `service`
// (the BookmarkService) and `bookmarkId`; with `hostSelectsRelated` they take related picks
// through `relatedSelected`. Notes that link to the save open through `openNote`. The film, book
// and song rows and the backlinks are sections of other areas, made from `mediaSection` and
// `backlinksSection` (by default the ones handed to BookmarkDetailSections).
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Bookmarks

Rectangle {
    id: page
    property alias service: detail.service
    property alias bookmarkId: detail.bookmarkId
    property alias hostSelectsRelated: detail.hostSelectsRelated
    property alias opensLinks: detail.opensLinks
    readonly property alias model: detail
    property Component mediaSection: BookmarkDetailSections.mediaRows
    property Component backlinksSection: BookmarkDetailSections.backlinks
    signal relatedSelected(string id)
    signal openNote(string noteId)

    // The window background of the current appearance.
    color: Theme.pageBackground

    BookmarkDetailModel {
        id: detail
        reduceMotion: Theme.reduceMotion
        onRelatedSelected: (id) => page.relatedSelected(id)
        onOpenNote: (noteId) => page.openNote(noteId)
    }

    Flickable {
        id: scroller
        objectName: "detailScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 32 + 56
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            visible: detail.hasBookmark
            y: 32
            width: Math.min(720, scroller.width - 80)
            x: (scroller.width - width) / 2
            spacing: 20
            // Sections below a section that opens or closes slide into place (eased out, 0.2 s).
            move: Theme.reduceMotion ? null : slide
            Transition { id: slide; NumberAnimation { properties: "y"; duration: 200; easing.type: Easing.OutQuad } }

            DetailHeader { model: detail }

            Row {
                objectName: "detailStatus"
                visible: detail.isHydratingDetail || detail.detailLoadError !== ""
                topPadding: 8; bottomPadding: 8
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: detail.isHydratingDetail ? "Refreshing bookmark details" : "Warning: " + detail.detailLoadError
                MivoSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: detail.isHydratingDetail ? "arrow.triangle.2.circlepath" : "exclamationmark.triangle"
                    size: 11
                    color: detail.isHydratingDetail ? Theme.secondaryLabel : Theme.systemOrange
                }
                Text {
                    text: detail.isHydratingDetail ? "Refreshing details" : detail.detailLoadError
                    textFormat: Text.PlainText
                    font: Theme.footnote
                    color: detail.isHydratingDetail ? Theme.secondaryLabel : Theme.systemOrange
                }
            }

            DetailMediaPreview {
                visible: (detail.page.preview || {}).kind !== "none"
                preview: detail.page.preview || ({})
            }
            DetailTakeaways {
                visible: (detail.page.takeaways || []).length > 0
                takeaways: detail.page.takeaways || []
            }
            DetailRecipe {
                visible: (detail.page.recipe || {}).show === true
                recipe: detail.page.recipe || ({})
            }
            DetailUserNote { model: detail }
            DetailMentions {
                visible: (detail.page.mentions || {}).show === true
                model: detail
            }
            // The film, book and song rows.
            Loader {
                id: mediaSlot
                objectName: "detailMediaRows"
                readonly property BookmarkDetailSection section: item as BookmarkDetailSection
                width: parent.width
                height: visible ? section.implicitHeight : 0
                visible: detail.hasBookmark && section !== null && section.shown
                sourceComponent: page.mediaSection
                Binding {
                    target: mediaSlot.section
                    when: mediaSlot.section !== null
                    property: "resources"
                    value: detail.page.resources || []
                }
            }
            DetailTextSections { visible: detail.page.transcript !== undefined && detail.page.transcript !== null; model: detail; kind: "transcript" }
            DetailTextSections { visible: (detail.page.location || {}).show === true; model: detail; kind: "location" }
            DetailTextSections { visible: (detail.page.event || {}).show === true; model: detail; kind: "event" }
            DetailTextSections { visible: (detail.page.youTube || {}).show === true; model: detail; kind: "youTube" }
            DetailRelated {
                visible: (detail.page.related || {}).show === true
                model: detail
            }
            // The notes that link to this save.
            Loader {
                id: backlinksSlot
                objectName: "detailBacklinks"
                readonly property BookmarkDetailSection section: item as BookmarkDetailSection
                width: parent.width
                height: visible ? section.implicitHeight : 0
                visible: detail.hasBookmark && section !== null && section.shown
                sourceComponent: page.backlinksSection
                Binding {
                    target: backlinksSlot.section
                    when: backlinksSlot.section !== null
                    property: "bookmarkId"
                    value: detail.bookmarkId
                }
            }
        }

        BookmarkListShimmer {
            visible: !detail.hasBookmark && detail.isHydratingDetail
            y: 32
            width: Math.min(720, scroller.width - 80)
            x: (scroller.width - width) / 2
            rows: 4
        }
    }

    MivoConfirmationDialog {
        objectName: "deleteConfirmation"
        shown: detail.showDeleteConfirmation
        title: "Delete this bookmark?"
        message: "This can\u2019t be undone."
        confirmText: "Delete"
        destructive: true
        onConfirmed: detail.confirmDelete()
        onCancelled: detail.cancelDelete()
    }

    component ViewerSheet: Popup {
        id: sheet
        property bool shown: false
        property real minimumHeight: 640
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width : 480, Math.max(480, (parent ? parent.width : 480) * 0.6))
        height: Math.min(parent ? parent.height : minimumHeight, Math.max(minimumHeight, (parent ? parent.height : 0) * 0.9))
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Overlay.modal: Rectangle { color: Theme.withAlpha(Theme.scrim, 0.4) }
        onShownChanged: shown ? open() : close()
        background: Rectangle { color: Theme.scrim; radius: 10 }
        // A viewer with nothing to show still has its close control.
        ReelCloseButton {
            z: 1
            visible: !(sheet.contentItem instanceof Loader && sheet.contentItem.item)
            Accessible.name: qsTr("Close")
            onClicked: sheet.close()
        }
    }

    ViewerSheet {
        id: videoSheet
        objectName: "videoSheet"
        minimumHeight: 720
        shown: detail.showVideoPlayer
        onClosed: if (detail.showVideoPlayer) detail.dismissVideoPlayer()
        contentItem: ViewerLoader {
            active: videoSheet.opened && String(url) !== ""
            url: detail.videoURL
            onDismissed: detail.dismissVideoPlayer()
            sourceComponent: ReelVideoPlayer {
                url: (parent as ViewerLoader)?.url ?? ""
                onDismissed: (parent as ViewerLoader)?.dismissed()
            }
        }
    }
    ViewerSheet {
        id: imageSheet
        objectName: "imageSheet"
        shown: detail.showFullImage
        onClosed: if (detail.showFullImage) detail.dismissFullImage()
        contentItem: ViewerLoader {
            active: imageSheet.opened
            url: detail.fullImageURL
            onDismissed: detail.dismissFullImage()
            sourceComponent: ReelImageViewer {
                url: (parent as ViewerLoader)?.url ?? ""
                onDismissed: (parent as ViewerLoader)?.dismissed()
            }
        }
    }
}
