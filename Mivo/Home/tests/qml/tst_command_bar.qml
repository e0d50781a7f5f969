import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Mivo.Home

Item {
    id: root
    width: 900
    height: 640

    TextField { id: editor; objectName: "editor"; width: 240 }
    Component { id: barComponent; CommandBar {} }
    SignalSpy { id: doneSpy; signalName: "done" }

    TestCase {
        name: "CommandBar"
        when: windowShown

        function initTestCase() { Seed.seedLibrary() }

        function open() {
            editor.forceActiveFocus()
            verify(editor.activeFocus)
            const bar = createTemporaryObject(barComponent, root)
            doneSpy.clear()
            doneSpy.target = bar
            tryVerify(() => findChild(bar, "commandBarField").activeFocus)
            return bar
        }
        function type(text) {
            for (let i = 0; i < text.length; ++i) keyClick(text[i])
        }

        function test_openShowsRecentSaves() {
            const bar = open()
            compare(bar.model.listContent, "recent")
            verify(findChild(bar, "commandBarRecentRow_0").selected)
            compare(bar.model.recentSaves.length, 5)
        }

        function test_typeArrowsAndReturn() {
            const bar = open()
            type("tea")
            compare(bar.model.query, "tea")
            tryCompare(bar.model, "resultCount", 9)
            compare(bar.model.listContent, "results")
            verify(findChild(bar, "commandBarRow_0").selected)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(bar.model.selectedIndex, 2)
            verify(findChild(bar, "commandBarRow_2").selected)
            keyClick(Qt.Key_Up)
            compare(bar.model.selectedIndex, 1)
            compare(findChild(bar, "commandBarField").Accessible.description,
                    "9 results. Selected Saved item, Tea guide, Recipe, YouTube")
            const before = Seed.visited.length
            keyClick(Qt.Key_Return)
            compare(Seed.visited.length, before + 1)
            compare(Seed.visited[before], "save:s-tea")
            tryCompare(doneSpy, "count", 1)
        }

        function test_askMode() {
            const bar = open()
            type(">ask")
            compare(bar.model.mode, "ask")
            compare(bar.model.query, "")
            compare(bar.model.listContent, "prompt")
            verify(findChild(bar, "commandBarClear").visible)
            type(" why?")  // the space typed after the prefix, as people type ">ask why?"
            compare(bar.model.modeHint, "Press Return to ask: why?")
            mouseClick(findChild(bar, "commandBarClear"))
            compare(bar.model.mode, "search")
            verify(findChild(bar, "commandBarField").activeFocus)
        }

        function test_escapeGivesTheFocusBack() {
            const bar = open()
            type("te")
            verify(!editor.activeFocus)
            keyClick(Qt.Key_Escape)
            tryCompare(doneSpy, "count", 1)
            tryVerify(() => editor.activeFocus)
        }

        function test_backdropClickCloses() {
            const bar = open()
            const panel = findChild(bar, "commandBarPanel")
            mouseClick(panel, panel.width / 2, panel.height - 4)
            verify(bar.appear)
            mouseClick(bar, 10, root.height - 10)
            tryCompare(doneSpy, "count", 1)
        }
    }
}
