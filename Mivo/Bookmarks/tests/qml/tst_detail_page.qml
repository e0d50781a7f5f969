// The detail page as the user drives it: note editing and its failure, delete with its
// confirmation and failure, mentions and their searches, the people-and-topics block, related
// saves, the refresh warning and the image viewer.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Bookmarks

Item {
    id: root
    width: 1000
    height: 2400

    BookmarkDetailPage {
        id: page
        anchors.fill: parent
        service: Seed.source
        opensLinks: false
    }

    Component { id: viewerComponent; ReelImageViewer { width: 400; height: 300; url: "" } }

    SignalSpy { id: links; target: page.model; signalName: "linkOpened" }
    SignalSpy { id: related; target: page; signalName: "relatedSelected" }

    TestCase {
        name: "DetailPage"
        when: windowShown

        // The first visible item of that name (Repeaters leave destroyed delegates behind for a while).
        function shown(parent, name) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (!child.visible) continue
                if (child.objectName === name) return child
                const inner = shown(child, name)
                if (inner !== null) return inner
            }
            return null
        }
        function item(name) {
            const found = shown(page, name) || findChild(page, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function open(id) {
            page.hostSelectsRelated = false
            page.bookmarkId = ""
            page.bookmarkId = id
            tryVerify(() => !page.model.isHydratingDetail)
            links.clear()
            related.clear()
            wait(30)  // the delegates the Repeaters left of the previous save go before the next look
        }

        // A click that is never taken for the second half of a double click.
        function click(target) {
            wait(Qt.styleHints.mouseDoubleClickInterval + 20)  // past the span that makes two clicks a double click
            mouseClick(target)
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i) keyClick(text[i])
        }

        function init() { Seed.setFailures(false, false, false) }

        function test_addingANoteSavesItThroughTheService() {
            open("place")
            click(item("addNote"))
            const field = item("noteField")
            tryVerify(() => field.visible)
            field.forceActiveFocus()
            typeText("  Ask for the morning bun ")
            click(item("saveNote"))
            tryVerify(() => !page.model.isEditingNote)
            compare(Seed.calls()[Seed.calls().length - 1], "note:place:Ask for the morning bun")
            compare(item("noteText").text, "Ask for the morning bun")
            verify(item("editNote").visible)
        }

        function test_failedNoteSaveKeepsTheTextAndSaysSo() {
            open("ramen")
            Seed.setFailures(false, false, true)
            click(item("addNote"))
            item("noteField").forceActiveFocus()
            typeText("Extra chilli")
            click(item("saveNote"))
            tryVerify(() => item("noteError").visible)
            verify(item("noteField").visible)
            compare(item("noteField").text, "Extra chilli")
            click(item("cancelNote"))
            verify(item("addNote").visible)
        }

        function test_deleteAsksFirstAndShowsAFailure() {
            open("desk")
            Seed.setFailures(false, true, false)
            click(item("moreActions"))
            const deleteItem = item("deleteItem")
            tryVerify(() => deleteItem.visible)
            click(deleteItem)
            const dialog = item("deleteConfirmation")
            tryVerify(() => dialog.opened)
            dialog.confirmed()
            tryVerify(() => item("deleteError").visible)
            compare(item("deleteError").text, "Couldn\u2019t delete this bookmark. Try again.")
            verify(item("moreActions").enabled)
            compare(Seed.calls().filter(c => c === "delete:desk").length, 1)
            open("ramen")
            verify(!item("deleteError").visible)
        }

        function test_mentionsShowThreeUntilExpandedAndOpenSearches() {
            open("recipe")
            verify(shown(page, "mention-3") === null)
            click(item("toggleMentions"))
            tryVerify(() => shown(page, "mention-3") !== null)
            wait(50)  // the expanded list settles before a row of it is clicked
            click(item("mention-0"))
            compare(links.count, 1)
            compare(links.signalArguments[0][0].toString(),
                    "https://www.google.com/books?q=Salt%2C Fat%2C Acid%2C Heat")
            click(item("toggleMentions"))
            tryVerify(() => shown(page, "mention-3") === null)
        }

        function test_peopleAndTopicsFoldAndUnfold() {
            open("recipe")
            const summary = item("entitySummary")
            verify(summary.visible)
            click(summary)
            tryVerify(() => page.model.entitiesExpanded)
            tryVerify(() => shown(page, "entityCategory-People") !== null)
            const people = item("entityCategory-People")
            click(people)
            compare(page.model.expandedEntityCategories, ["People"])
            const collapse = item("collapseEntities")
            click(collapse)
            tryVerify(() => item("entitySummary").visible)
            compare(page.model.expandedEntityCategories.length, 0)
        }

        function test_relatedSaveOpensInPlaceOrGoesToTheHost() {
            open("recipe")
            click(item("related-Tartine Manufactory"))
            tryCompare(page.model.page.header, "displayTitle", "Tartine Manufactory")
            open("recipe")
            page.hostSelectsRelated = true
            click(item("related-Weeknight Miso Ramen"))
            compare(related.count, 1)
            compare(related.signalArguments[0][0], "ramen")
            compare(page.model.page.header.displayTitle, "Brown Butter Chocolate Chip Cookies")
        }

        function test_failedRefreshShowsAWarning() {
            Seed.setFailures(true, false, false)
            open("video")
            const status = item("detailStatus")
            verify(status.visible)
            compare(status.Accessible.name, "Warning: Some details couldn\u2019t be refreshed.")
            compare(page.model.page.header.displayTitle, "How the James Webb Space Telescope Unfolds in Space")
        }

        function test_reelOpensItsPostAndImagesOpenTheViewer() {
            open("recipe")
            click(item("primaryAction"))
            compare(links.count, 1)
            compare(links.signalArguments[0][0].toString(), "https://www.instagram.com/reel/C8cookies/")
            open("alps")
            click(item("primaryAction"))
            const sheet = item("imageSheet")
            tryVerify(() => sheet.opened)
            const close = findChild(sheet.contentItem, "reelClose")
            verify(close !== null)
            click(close)
            tryVerify(() => !sheet.visible)
            verify(!page.model.showFullImage)
        }

        // Escape closes the viewer; a picture that is not a web link shows the placeholder and the
        // close control.
        function test_viewerClosesWithEscapeAndShowsThePlaceholder() {
            open("alps")
            click(item("primaryAction"))
            const sheet = item("imageSheet")
            tryVerify(() => sheet.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !sheet.visible)
            verify(!page.model.showFullImage)

            const viewer = createTemporaryObject(viewerComponent, root)
            verify(viewer !== null)
            tryVerify(() => { const symbol = findChild(viewer, "imagePlaceholder"); return symbol !== null && symbol.visible })
            verify(findChild(viewer, "reelClose").visible)
        }

        function test_reelWithAVideoFilePlaysInTheViewer() {
            open("clip")
            click(item("primaryAction"))
            const sheet = item("videoSheet")
            tryVerify(() => sheet.opened)
            tryVerify(() => sheet.contentItem.status === Loader.Ready)
            compare(String(sheet.contentItem.item.url), String(page.model.videoURL))
            click(findChild(sheet.contentItem, "reelClose"))
            tryVerify(() => !sheet.visible)
            verify(!page.model.showVideoPlayer)
        }
    }
}
