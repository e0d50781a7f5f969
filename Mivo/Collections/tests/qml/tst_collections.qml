// The overview searched and switched between tabs, the create sheet's rules and its key over a
// failed and a repeated attempt, and the collection page's selection.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Design
import Mivo.Collections

Item {
    id: root
    width: 1200
    height: 760

    CollectionsOverviewPage { id: page; anchors.fill: parent; visible: true }
    CollectionDetailPage { id: detailPage; anchors.fill: parent; visible: false }

    TestCase {
        name: "Collections"
        when: windowShown

        function find(parent, name) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (child.objectName === name && child.visible) return child
                const inner = find(child, name)
                if (inner !== null) return inner
            }
            return null
        }
        function items(list) {
            const out = []
            for (let i = 0; i < list.length; ++i) out.push(list[i])
            return out
        }
        function typeText(text) {
            for (let i = 0; i < text.length; ++i) {
                if (text[i] === " ") keyClick(Qt.Key_Space)
                else keyClick(text[i])
            }
        }
        function sheet(name) { return findIn(root.Overlay.overlay.children, name) }
        function findIn(list, name) {
            for (let i = 0; i < list.length; ++i) {
                const found = list[i].objectName === name ? list[i] : find(list[i], name)
                if (found !== null) return found
            }
            return null
        }

        function test_1_searchAndTabs() {
            tryCompare(page.overview, "countText", "3 collections", 20000)
            const search = find(page, "searchInput")
            search.forceActiveFocus()
            keyClick("c"); keyClick("i"); keyClick("n")
            compare(page.overview.countText, "1 collection")
            verify(find(page, "clearSearch") !== null)
            mouseClick(find(page, "clearSearch"))
            compare(page.overview.searchText, "")
            compare(page.overview.countText, "3 collections")
            page.overview.searchText = "   "
            compare(page.overview.countText, "3 collections")
            verify(find(page, "clearSearch") !== null)
            page.overview.searchText = "nothing like it"
            verify(find(page, "noMatchesState") !== null)
            mouseClick(find(find(page, "noMatchesState"), "stateAction"))
            compare(page.overview.searchText, "")

            page.overview.select("b")
            mouseClick(find(page, "tabTable"))
            compare(page.overview.presentation, 1)
            tryVerify(() => find(page, "tableRow") !== null, 20000)
            mouseClick(find(page, "tabBoard"))
            compare(page.overview.presentation, 2)
            tryVerify(() => find(page, "boardColumn") !== null, 20000)
            compare(page.overview.selectedCollectionId, "b")
            compare(find(page, "previewName").text, "Films to watch")
            mouseClick(find(page, "tabGallery"))
        }

        function test_2_createSheet() {
            // Escape takes the sheet away as it opened, the name field holding the keys.
            mouseClick(find(page, "newButton"))
            tryVerify(() => sheet("nameField") !== null && sheet("nameField").activeFocus, 20000)
            keyClick(Qt.Key_Escape)
            tryVerify(() => sheet("nameField") === null, 20000)
            mouseClick(find(page, "newButton"))
            let name = null
            tryVerify(() => (name = sheet("nameField")) !== null, 20000)
            const create = sheet("createButton")
            verify(!create.enabled)
            verify(create.opacity < 1)  // and looks it
            name.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(sheet("message").text, "Give your collection a name.")
            verify(!create.enabled)
            name.selectAll(); keyClick(Qt.Key_Backspace)
            typeText("Broken")
            verify(create.enabled)
            mouseClick(create)
            tryCompare(Seed.keys, "length", 1, 20000)
            tryVerify(() => sheet("message") !== null
                      && sheet("message").text.indexOf("could not finish the request") >= 0)
            // Again without edits: the same key.
            mouseClick(create)
            tryCompare(Seed.keys, "length", 2, 20000)
            compare(Seed.keys[1], Seed.keys[0])
            tryVerify(() => create.enabled, 20000)
            // An edit renews the key, and a success closes the sheet with the new collection selected.
            name.forceActiveFocus()
            name.selectAll(); keyClick(Qt.Key_Backspace)
            typeText("Picnic ideas")
            mouseClick(create)
            tryCompare(Seed.keys, "length", 3, 20000)
            verify(Seed.keys[2] !== Seed.keys[0])
            tryCompare(page.overview, "selectedCollectionId", "new", 20000)
            tryVerify(() => sheet("nameField") === null, 20000)
            compare(page.overview.countText, "4 collections")
        }

        function test_3_detailSelection() {
            page.visible = false
            detailPage.visible = true
            detailPage.collectionId = "a"
            tryCompare(detailPage.detail, "contentState", "content", 20000)
            compare(detailPage.detail.selectedIndex, 0)
            let rows = []
            tryVerify(() => {
                const list = find(detailPage, "memberList")
                rows = list ? items(list.contentItem.children).filter(c => c.objectName === "memberRow") : []
                return rows.length === 2
            })
            rows.sort((a, b) => a.y - b.y)
            mouseClick(rows[1])
            compare(detailPage.detail.selectedIndex, 1)
            // The selected row is filled and says so to assistive technology.
            compare(rows[1].color, Theme.unemphasizedSelectedContentBackground)
            verify(rows[1].Accessible.selected)
            verify(!rows[0].Accessible.selected)
            // A resource without source saves: the summary, no "Open saved item".
            tryVerify(() => find(detailPage, "memberSummary") !== null, 20000)
            compare(find(detailPage, "summaryTitle").text, "Arrival")
            compare(find(detailPage, "openSavedItem"), null)
        }
    }
}
