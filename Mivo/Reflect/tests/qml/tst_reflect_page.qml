// The Reflect page as the user drives it: locked under 10 saves with its progress, unlocked as
// the tenth save arrives, the next steps' actions, the connection tiles, and the entity sheet's
// two modes (a row opens the save, back returns, Escape closes the whole sheet).
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Reflect

Item {
    id: root
    width: 1000
    height: 900

    ReflectPage { id: page; anchors.fill: parent }

    TestCase {
        name: "ReflectPage"
        when: windowShown

        // Items and popups below `parent`, each once: an item's children, and the objects of its
        // data that are not items (a popup, whose content item is searched in turn).
        function walk(parent, visit) {
            const kids = []
            for (let i = 0; i < parent.children.length; ++i) kids.push(parent.children[i])
            if (parent.data !== undefined)
                for (let i = 0; i < parent.data.length; ++i)
                    if (parent.data[i].contentItem !== undefined && kids.indexOf(parent.data[i]) < 0) kids.push(parent.data[i])
            for (const child of kids) {
                if (visit(child)) return true
                const inner = child.contentItem !== undefined && child.children === undefined ? child.contentItem : child
                if (inner.children !== undefined && walk(inner, visit)) return true
            }
            return false
        }
        function find(parent, name) {
            let found = null
            walk(parent, (child) => { if (child.objectName === name) { found = child; return true } return false })
            return found
        }
        function findAll(parent, name, out) {
            walk(parent, (child) => { if (child.objectName === name) out.push(child); return false })
            return out
        }
        function popupContent(name) { return find(page, name).contentItem }

        function test_1_lockedThenUnlocked() {
            Seed.seed(3)
            compare(Reflect.pageState, "locked")
            verify(find(page, "reflectLocked").visible)
            compare(find(page, "remainingText").text, "7 more saves needed")
            compare(find(page, "unlockFill").width, 108)
            verify(!find(page, "connectionCard").visible)
            Seed.seed(12)
            tryCompare(Reflect, "pageState", "content")
            verify(!find(page, "reflectLocked").visible)
            verify(find(page, "connectionCard").visible)
            compare(Reflect.count, 14)
        }

        function test_2_nextSteps() {
            const steps = findAll(page, "nextStep", [])
            compare(steps.length, 3)
            compare(steps[0].text, "Explore Entertainment")
            mouseClick(steps[0])
            compare(Seed.categories, ["Entertainment"])
            const ask = steps.filter(s => s.text.startsWith("Ask Mivo about"))[0]
            mouseClick(ask)
            compare(Seed.questions.length, 1)
            verify(Seed.questions[0].startsWith("What have I saved about "))
            const revisit = steps.filter(s => s.text === "Revisit Fitness")
            compare(revisit.length, 1)
        }

        function test_3_connectionTileOpensTheSave() {
            Reflect.appear()
            tryCompare(Reflect, "hasDiscovery", true)
            const tiles = findAll(page, "connectionTile", [])
            compare(tiles.length, 2)
            mouseClick(tiles[1])
            compare(Reflect.selectedBookmarkId, "r1")
            tryCompare(find(page, "reflectBookmarkSheet"), "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(Reflect, "selectedBookmarkId", "")
        }

        function test_4_entitySheetModes() {
            const chips = findAll(page, "personChip", [])
            verify(chips.length >= 2)
            const ada = chips.filter(c => c.name === "Ada Lovelace")[0]
            mouseClick(ada)
            verify(Reflect.entity.isOpen)
            tryCompare(find(page, "reflectEntitySheet"), "opened", true)
            const sheet = popupContent("reflectEntitySheet")
            compare(find(sheet, "entityName").text, "Ada Lovelace")
            compare(find(sheet, "entityType").text, "PERSON")
            compare(find(sheet, "entityCount").text, "4 bookmarks")
            tryVerify(() => findAll(sheet, "entitySaveRow", []).length > 0)
            mouseClick(findAll(sheet, "entitySaveRow", [])[0])
            compare(Reflect.entity.selectedBookmarkId, "r0")
            tryVerify(() => find(sheet, "entityBack").visible)
            mouseClick(find(sheet, "entityBack"))
            compare(Reflect.entity.selectedBookmarkId, "")
            mouseClick(findAll(sheet, "entitySaveRow", [])[1])
            verify(Reflect.entity.selectedBookmarkId !== "")
            keyClick(Qt.Key_Escape)
            tryCompare(Reflect.entity, "isOpen", false)
            compare(Reflect.entity.selectedBookmarkId, "")
            // A topic chip lists the topic's saves.
            const topic = findAll(page, "topicChip", []).filter(c => c.name === "bread")[0]
            mouseClick(topic)
            compare(Reflect.entity.typeLabel, "Topic")
            compare(Reflect.entity.countLine, "6 bookmarks")
            Reflect.entity.close()
        }
    }
}
