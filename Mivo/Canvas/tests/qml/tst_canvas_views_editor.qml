// The free-form editor driven by the pointer and keys: drawing a rectangle and a stroke, undo
// and redo, dragging a shape with snapping, connecting two cards by dragging, the Shift
// selection rectangle and editing a text card.
import QtQuick
import QtTest
import Mivo.Canvas

Item {
    id: root
    width: 1000
    height: 700

    Component { id: editorComponent; CanvasEditorView { width: 1000; height: 700 } }

    TestCase {
        name: "CanvasEditor"
        when: windowShown

        function findNamed(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findNamed(item.children[i], name)
                if (found) return found
            }
            return null
        }
        function open() {
            const view = createTemporaryObject(editorComponent, root, { canvasId: Seed.addCanvas("Board") })
            tryCompare(view.editor, "hasLoaded", true)
            view.editor.tools.snapToGrid = false
            view.editor.panels.showsInspector = false  // the plane keeps its size as the selection changes
            return view
        }
        // The plane point of a canvas point.
        function at(view, x, y) {
            const o = view.editor.viewport.originPoint
            return Qt.point(o.x + x * view.editor.viewport.zoom, o.y + y * view.editor.viewport.zoom)
        }
        function drag(plane, from, to, modifiers) {
            mousePress(plane, from.x, from.y, Qt.LeftButton, modifiers ?? Qt.NoModifier)
            for (let i = 1; i <= 5; ++i)
                mouseMove(plane, from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5, 10, Qt.LeftButton)
            mouseRelease(plane, to.x, to.y, Qt.LeftButton, modifiers ?? Qt.NoModifier)
        }

        function test_draw_undo_redo() {
            const view = open()
            const plane = findNamed(view, "canvasPlane")
            mouseClick(findNamed(view, "tool_Rectangle"))
            compare(view.editor.tools.activeTool, CanvasEditorTools.Rectangle)
            drag(plane, at(view, 0, 0), at(view, 120, 60))
            compare(view.editor.nodeCount, 1)
            compare(view.editor.panels.layers[0].symbol, "rectangle")
            mouseClick(findNamed(view, "tool_Pen"))
            drag(plane, at(view, -200, 100), at(view, -50, 160))
            compare(view.editor.nodeCount, 2)
            compare(view.editor.panels.layers[1].title, "Drawing")
            mouseClick(findNamed(view, "tool_Select"))
            plane.forceActiveFocus()
            keySequence(StandardKey.Undo)
            compare(view.editor.nodeCount, 1)
            verify(view.editor.history.canRedo)
            mouseClick(findNamed(view, "undoButton"))
            compare(view.editor.nodeCount, 0)
            verify(!findNamed(view, "undoButton").enabled)
            keySequence(StandardKey.Redo)
            keySequence(StandardKey.Redo)
            compare(view.editor.nodeCount, 2)
        }

        function test_drag_snaps_to_the_grid() {
            const view = open()
            const plane = findNamed(view, "canvasPlane")
            mouseClick(findNamed(view, "tool_Rectangle"))
            drag(plane, at(view, 0, 0), at(view, 120, 60))
            mouseClick(findNamed(view, "tool_Select"))
            view.editor.tools.snapToGrid = true
            drag(plane, at(view, 60, 30), at(view, 89, 41))
            mouseClick(plane, at(view, 80, 40).x, at(view, 80, 40).y)
            compare(view.editor.selection.selectionCount, 1)
            compare(view.editor.selection.inspector.x, 80)
            compare(view.editor.selection.inspector.y, 40)
            // Arrow keys step by the grid.
            keyClick(Qt.Key_Right)
            compare(view.editor.selection.inspector.x, 100)
            view.editor.tools.snapToGrid = false
        }

        function test_connect_by_drag_and_marquee() {
            const view = open()
            const plane = findNamed(view, "canvasPlane")
            for (let i = 0; i < 3; ++i) view.editor.addTextCard()
            // From the first card's handle (its right edge) onto the third card, twice: one.
            drag(plane, at(view, -260 + 110 + 5, -130), at(view, 260, -130))
            compare(view.editor.connectionCount, 1)
            drag(plane, at(view, -260 + 110 + 5, -130), at(view, 260, -100))
            compare(view.editor.connectionCount, 1)
            // Shift-drag over the first card only.
            drag(plane, at(view, -400, -200), at(view, -300, -100), Qt.ShiftModifier)
            compare(view.editor.selection.selectionCount, 1)
            compare(view.editor.selection.inspector.x, -260)
            // A plain click on the empty plane clears it.
            mouseClick(plane, at(view, 300, 250).x, at(view, 300, 250).y)
            compare(view.editor.selection.selectionCount, 0)
        }

        function test_edit_a_text_card() {
            const view = open()
            const plane = findNamed(view, "canvasPlane")
            view.editor.addTextCard()
            mouseDoubleClickSequence(plane, at(view, -260, -130).x, at(view, -260, -130).y)
            tryCompare(view.workspace.textEditor, "opened", true)
            compare(view.editor.editing.editingKind, "text")
            const area = findNamed(view.workspace.textEditor.contentItem, "textCardArea")
            tryVerify(() => area.activeFocus)
            area.selectAll()
            keyClick("P"); keyClick("l"); keyClick("a"); keyClick("n")
            compare(view.editor.editing.editingTextDraft, "Plan")
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            tryCompare(view.workspace.textEditor, "opened", false)
            compare(view.editor.panels.layers[0].title, "Plan")
            // Cancel keeps the old text.
            view.editor.activateNode(view.editor.panels.layers[0].id)
            tryCompare(view.workspace.textEditor, "opened", true)
            keyClick("x")
            mouseClick(findNamed(view.workspace.textEditor.contentItem, "textCardCancel"))
            tryCompare(view.workspace.textEditor, "opened", false)
            compare(view.editor.panels.layers[0].title, "Plan")
            view.editor.undo()
            compare(view.editor.panels.layers[0].title, "New text card — double-click to edit later")
        }

        function test_node_actions_and_the_inspector() {
            const view = open()
            view.editor.addTextCard()
            view.editor.addTextCard()
            // What assistive technology offers on a node: "Select" and "Remove from canvas".
            const select = findNamed(view, "nodeSelectAction")
            compare(select.Accessible.name, "Select")
            select.Accessible.pressAction()
            compare(view.editor.selection.selectionCount, 1)
            // The inspector slides in with a selection and out without one.
            const slot = findNamed(view, "inspectorSlot")
            compare(slot.width, 0)
            view.editor.panels.showsInspector = true
            tryCompare(slot, "width", 230)
            const remove = findNamed(view, "nodeRemoveAction")
            compare(remove.Accessible.name, "Remove from canvas")
            remove.Accessible.pressAction()
            compare(view.editor.nodeCount, 1)
            view.editor.undo()
            compare(view.editor.nodeCount, 2)
            view.editor.panels.showsInspector = false
            tryCompare(slot, "width", 0)
            verify(!slot.visible)
        }
    }
}
