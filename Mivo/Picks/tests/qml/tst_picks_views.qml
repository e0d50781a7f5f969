// The Picks page as the user drives it: the first pick selected after the load, a click on a card
// opening its detail, the create sheet (quick pick, disabled without a title, no Public row when
// self-hosted, Escape closes it, a created pick listed first and not selected), and the divider
// between list and detail dragged within its limits.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Picks

Item {
    id: root
    width: 1000
    height: 680

    PicksPage { id: page; anchors.fill: parent }

    TestCase {
        name: "PicksPage"
        when: windowShown

        function find(parent, name) {
            for (const kids of [parent.children, parent.data, parent.contentChildren]) {
                if (kids === undefined) continue
                for (let i = 0; i < kids.length; ++i) {
                    const child = kids[i]
                    if (child.objectName === name) return child
                    const inner = find(child, name)
                    if (inner !== null) return inner
                }
            }
            return null
        }
        function findText(parent, text) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (child.visible && child.text === text) return child
                const inner = findText(child, text)
                if (inner !== null) return inner
            }
            return null
        }
        function popupItem() { return find(page, "createPickPopup").contentChildren[0].item }

        function test_1_listAndSelection() {
            Seed.loadPicks()
            tryCompare(Picks, "form", "list")
            compare(Picks.count, 3)
            compare(find(page, "picksCount").text, "3 curated lists")
            compare(Picks.selectedPickId, "p-films")
            tryCompare(Picks.detail, "title", "Films to watch")
            // The sealed pick shows its lock; a pick without a description has two lines.
            tryVerify(() => find(page, "pickCard:p-capsule") !== null)
            const capsule = find(page, "pickCard:p-capsule")
            verify(find(capsule, "pickCardLock").visible)
            verify(!find(find(page, "pickCard:p-films"), "pickCardLock").visible)
            mouseClick(capsule)
            compare(Picks.selectedPickId, "p-capsule")
            compare(Picks.detail.title, "Time capsule 2026")
            compare(Picks.detail.form, "list")
            compare(find(page, "detailCount").text, "1")
            verify(findText(page, "Sealed") !== null)
            // A pick with nothing in it says so.
            mouseClick(find(page, "pickCard:p-empty"))
            tryCompare(find(page, "detailEmpty"), "visible", true)
        }

        function test_2_createSheet() {
            const before = Seed.createdCount
            mouseClick(find(page, "newPickButton"))
            const popup = find(page, "createPickPopup")
            tryCompare(popup, "opened", true)
            let sheet = popupItem()
            verify(sheet !== null)
            compare(sheet.form.emoji, "✨")
            verify(!find(sheet, "publicRow").visible)  // self-hosted
            verify(find(sheet, "sealedRow").visible)
            const create = find(sheet, "createButton")
            verify(!create.enabled)
            compare(create.opacity, 0.45)
            tryVerify(() => find(sheet, "emojiChip:2") !== null)
            mouseClick(find(sheet, "emojiChip:2"))
            compare(sheet.form.emoji, "📚")
            // Escape closes it like Cancel and nothing is sent.
            keyClick(Qt.Key_Escape)
            tryCompare(popup, "visible", false)
            compare(Seed.createdCount, before)

            mouseClick(find(page, "newPickButton"))
            tryCompare(popup, "opened", true)
            sheet = popupItem()
            compare(sheet.form.emoji, "✨")  // a fresh sheet each opening
            const title = find(sheet, "titleField")
            title.forceActiveFocus()
            title.text = " \t "
            verify(!find(sheet, "createButton").enabled)  // spaces only
            title.text = " Reading list "
            tryCompare(find(sheet, "createButton"), "enabled", true)
            mouseClick(find(sheet, "sealedRow"))
            keyClick(Qt.Key_Return)
            tryCompare(popup, "visible", false)
            compare(Seed.createdCount, before + 1)
            const sent = Seed.lastDraft()
            compare(sent.title, "Reading list")
            compare(sent.isPublic, false)
            compare(sent.emoji, "✨")
            compare(Picks.count, 4)
            compare(Picks.model.data(Picks.model.index(0, 0), 259), "Reading list")  // the title role
            verify(Picks.selectedPickId !== "created-" + Seed.createdCount)
        }

        function test_3_dividerDrag() {
            const divider = find(page, "picksDivider")
            verify(divider !== null)
            compare(page.listWidth, 260)
            mouseDrag(divider, divider.width / 2, divider.height / 2, -200, 0)
            compare(page.listWidth, 220)
            mouseDrag(divider, divider.width / 2, divider.height / 2, 60, 0)
            tryVerify(() => page.listWidth > 270 && page.listWidth <= 300)
            mouseDrag(divider, divider.width / 2, divider.height / 2, 300, 0)
            compare(page.listWidth, 300)
        }
    }
}
