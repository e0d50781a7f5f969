// The add-item sheet driven by keys and scopes, and the canvas list's search and create.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Data
import Mivo.Canvas

Item {
    id: root
    width: 1100
    height: 700

    CanvasListView { id: list; anchors.fill: parent; model: CanvasListModel { service: CanvasService } }
    CanvasAddItemPicker { id: picker; service: CanvasService }
    Component { id: pageComponent; CanvasPage { width: 900; height: 600 } }
    SignalSpy { id: picks; target: picker; signalName: "picked" }
    SignalSpy { id: selected; target: list.model; signalName: "canvasSelected" }

    TestCase {
        name: "CanvasViews"
        when: windowShown

        function findNamed(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findNamed(item.children[i], name)
                if (found) return found
            }
            return null
        }

        function test_picker_keys_and_scopes() {
            picker.open()
            tryCompare(picker, "opened", true)
            const m = picker.model
            // 249 active notes and one save: the first 200 notes, no save.
            compare(m.count, 200)
            compare(m.scope, "All")
            keyClick(Qt.Key_Up)
            compare(m.selectedIndex, 0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(m.selectedIndex, 2)
            keyClick("S"); keyClick("O"); keyClick("U"); keyClick("P")
            compare(m.query, "SOUP")
            compare(m.selectedIndex, 0)
            compare(m.count, 3)  // two notes (title, body) and the save by its title
            compare(m.data(m.index(2, 0), Qt.UserRole + 3), "Recipes")
            keyClick(Qt.Key_Down); keyClick(Qt.Key_Down); keyClick(Qt.Key_Down)
            compare(m.selectedIndex, 2)
            m.scope = "Notes"
            compare(m.count, 2)
            compare(m.selectedIndex, 0)
            m.scope = "Bookmarks"
            compare(m.count, 1)
            keyClick(Qt.Key_Return)
            compare(picks.count, 1)
            compare(picks.signalArguments[0][0], "b1")
            compare(picks.signalArguments[0][1], "bookmark")
            tryCompare(picker, "visible", false)

            // Opened again: fresh query and scope; Return with no rows keeps it open.
            picker.open()
            tryCompare(picker, "opened", true)
            compare(m.scope, "All")
            compare(m.query, "")
            keyClick("z"); keyClick("z"); keyClick("q")
            compare(m.count, 0)
            compare(m.emptyState, "noMatch")
            keyClick(Qt.Key_Return)
            compare(picks.count, 1)
            verify(picker.visible)
            keyClick(Qt.Key_Escape)
            tryCompare(picker, "visible", false)
        }

        // With fewer than two cards Auto-arrange is disabled, looks it, and says why.
        function test_page_arrange_needs_two_cards() {
            // Test functions run by name: the list's test has made and opened one canvas.
            compare(selected.count, 1)
            WindowNavigation.openCanvas(selected.signalArguments[0][0])
            const page = createTemporaryObject(pageComponent, root)
            tryCompare(page.editor, "exists", true, 20000)
            const button = findNamed(page, "autoArrangeButton")
            verify(!button.enabled)
            verify(button.opacity < 1)
            const hint = findNamed(page, "autoArrangeHint")
            let tip = null
            for (let i = 0; i < hint.data.length; ++i)
                if (hint.data[i].objectName === "mivoToolTip") tip = hint.data[i]
            compare(tip.text, "Need at least 2 cards.")
        }

        function test_list_creates_once() {
            compare(list.model.state, "empty")
            const button = findNamed(list, "createCanvasButton")
            verify(button && button.visible)
            button.clicked()
            button.clicked()
            list.model.createAndOpenCanvas()
            tryCompare(selected, "count", 1, 20000)
            compare(Seed.creates(), 1)
            compare(list.model.count, 1)
            compare(list.model.creating, false)
            list.model.query = "NEW canvas"
            compare(list.model.count, 1)
            list.model.query = "   "
            compare(list.model.count, 1)
            list.model.query = "garden"
            compare(list.model.state, "noMatch")
            list.model.query = ""
        }
    }
}
