// The note editor driven by keys and the pointer: the completion keys (only Escape acts on the
// popup; the others edit the text and never choose a row), clicks on links of each kind, the
// symbols of every button, and the side panel, context bar and agent panel sliding in and out.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Design
import Mivo.Notes
import Mivo.Shell

Item {
    id: root
    width: 1100
    height: 700

    NoteEditorView { id: editor; width: root.width; height: root.height; noteId: "n-reading" }
    SignalSpy { id: notesOpened; target: Notes; signalName: "openNote" }
    SignalSpy { id: savesOpened; target: Notes; signalName: "openBookmark" }

    TestCase {
        name: "NoteEditor"
        when: windowShown

        function find(parent, name) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (child.objectName === name) return child
                const inner = find(child, name)
                if (inner !== null) return inner
            }
            return null
        }
        function symbols(parent, out) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                // A MivoSymbol: a text with a symbol name, size and weight.
                if (child.name !== undefined && child.size !== undefined && child.weight !== undefined && typeof child.text === "string")
                    out.push(child)
                symbols(child, out)
            }
            return out
        }
        function body() { return find(editor, "noteBodyEditor") }
        function start(text, caret) {
            editor.model.bodyDraft = text
            const field = body()
            tryCompare(field, "text", text)
            field.forceActiveFocus()
            field.cursorPosition = caret
        }
        function typeText(text) {
            for (const c of text) keyClick(c)
        }

        function init() {
            root.width = 1100
            Theme.reduceMotion = false
            editor.showSidePanel = true
            notesOpened.clear()
            savesOpened.clear()
        }

        // The list is driven by the keys: Down and Up move its highlight and keep it open, Return
        // picks the highlighted row (and never breaks the line), Escape closes it and keeps the text.
        function test_completionKeys_data() {
            return [
                { tag: "Escape closes, text and caret stay", key: Qt.Key_Escape, picked: false, open: false },
                { tag: "Return picks the highlighted row", key: Qt.Key_Return, picked: true, open: false },
                { tag: "Down moves the highlight", key: Qt.Key_Down, picked: false, open: true },
                { tag: "Up stays on the first row", key: Qt.Key_Up, picked: false, open: true },
            ]
        }
        function test_completionKeys(data) {
            start("Top\n\nEnd", 3)
            typeText("[[Rea")
            tryCompare(editor.model, "completionOpen", true)
            compare(editor.model.completionKind, "link")
            verify(editor.model.completion.count > 0)
            keyClick(data.key)
            const text = body().text
            verify(text.endsWith("\n\nEnd"), text)
            verify(text.indexOf("\n\n\n") < 0, text)
            if (data.picked) {
                verify(text.startsWith("Top[[") && text.indexOf("]]") > 5, text)
                compare(body().cursorPosition, text.indexOf("\n"))
            } else {
                compare(text, "Top[[Rea\n\nEnd")
                compare(body().cursorPosition, 8)
            }
            compare(editor.model.completionOpen, data.open)
        }

        // Tab edits as ever: it never chooses the highlighted row.
        function test_completionTab() {
            start("Top\n\nEnd", 8)
            typeText("[[Rea")
            tryCompare(editor.model, "completionOpen", true)
            keyClick(Qt.Key_Tab)
            verify(body().text.indexOf("[[Reading list]]") < 0)
            verify(body().text.startsWith("Top\n\nEnd[[Rea"))
        }

        function test_linkClicks_data() {
            return [
                { tag: "wiki link", word: "[[Weekly", offset: 3, notes: ["n-plan"], saves: [] },
                { tag: "save mention", word: "|soup", offset: 2, notes: [], saves: ["save-soup"] },
                { tag: "bare address", word: "example", offset: 1, notes: [], saves: [] },
                { tag: "tag", word: "#garden", offset: 2, notes: [], saves: [] },
            ]
        }
        function test_linkClicks(data) {
            const text = "See [[Weekly plan]] now\nMake [[bookmark:save-soup|soup]] now\n"
                       + "Visit https://example.com/a now\nTag [[#garden]] now\nEnd"
            start(text, text.length)
            const field = body()
            const at = field.positionToRectangle(text.indexOf(data.word) + data.offset)
            mouseClick(field, at.x + 1, at.y + at.height / 2)
            tryCompare(notesOpened, "count", data.notes.length)
            tryCompare(savesOpened, "count", data.saves.length)
            if (data.notes.length > 0) compare(notesOpened.signalArguments[0][0], data.notes[0])
            if (data.saves.length > 0) compare(savesOpened.signalArguments[0][0], data.saves[0])
        }

        function test_everySymbolHasAGlyph() {
            root.width = 600  // the context bar as well as the panel's header
            const found = symbols(editor, [])
            verify(found.length > 10)
            for (const symbol of found) {
                if (symbol.name === "" && !symbol.visible) continue  // a chip without a symbol
                verify(symbol.text !== "\u2022", "no glyph for '" + symbol.name + "'")
            }
        }

        function test_sidePanelSlidesOut() {
            const panel = find(editor, "noteContextPanel")
            const hide = find(panel, "hideSidePanel")
            compare(hide.help, "Hide side panel (Ctrl+I)")
            compare(hide.label, "Hide note context")
            tryCompare(panel, "x", editor.width - panel.width)
            mouseClick(hide)
            compare(editor.showSidePanel, false)
            tryCompare(panel, "visible", false)
            tryCompare(panel, "x", editor.width)  // slid past the trailing edge
            // The header's button brings it back, and hides itself while the panel shows.
            const show = find(editor, "showContextButton")
            verify(show.visible)
            compare(show.help, "Show side panel (Ctrl+I)")
            mouseClick(show)
            tryCompare(panel, "opacity", 1)
            tryCompare(panel, "x", editor.width - panel.width)
            verify(!show.visible)
            // So does the app's "toggleInspector" (the menu's Toggle Inspector, Ctrl+I), both ways.
            AppCommands.post("toggleInspector", "")
            compare(editor.showSidePanel, false)
            AppCommands.post("toggleInspector", "")
            compare(editor.showSidePanel, true)
            tryCompare(panel, "x", editor.width - panel.width)
            // Reduced motion: a fade in place.
            Theme.reduceMotion = true
            mouseClick(hide)
            tryCompare(panel, "visible", false)
            compare(panel.x, editor.width - panel.width)
        }

        function test_agentPanelRisesFromTheBottom() {
            const panel = find(editor, "noteCLIComposer")
            const open = function() {
                start("Plan ", 5)
                typeText("/summ")
                tryCompare(editor.model, "completionOpen", true)
                editor.model.chooseCompletion(0)
                verify(panel.visible)
            }
            open()
            verify(panel.slide > 0)  // on its way up from the bottom edge
            tryCompare(panel, "slide", 0)
            tryCompare(panel, "opacity", 1)
            editor.model.cli.reset()
            verify(panel.visible)  // it leaves by a fade and a slide down
            tryCompare(panel, "visible", false)
            verify(panel.slide > 0)
            // Reduced motion: a fade in place.
            Theme.reduceMotion = true
            open()
            compare(panel.slide, 0)
            tryCompare(panel, "opacity", 1)
            editor.model.cli.reset()
            tryCompare(panel, "visible", false)
            compare(panel.slide, 0)
        }

        function test_headerButtonsDrawTheirSymbolsAt13() {
            for (const name of ["exportButton", "archiveButton", "deleteButton"]) {
                const button = find(editor, name)
                const symbol = symbols(button, [])[0]
                compare(symbol.font.pixelSize, 13, name)
                compare(button.width, 26)
                compare(button.height, 24)
            }
        }

        function test_contextBarSlidesDown() {
            root.width = 600
            const bar = find(editor, "noteContextBar")
            tryCompare(bar, "opacity", 1)
            tryCompare(bar, "y", editor.height - bar.height)
            const hide = find(bar, "hideContextBar")
            compare(hide.symbol, "xmark")
            compare(hide.symbolSize, 9)
            compare(hide.help, "Hide note context (Ctrl+I)")
            mouseClick(hide)
            tryCompare(bar, "visible", false)
            tryCompare(bar, "y", editor.height)
        }
    }
}
