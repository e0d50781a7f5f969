// The Ask chat driven by keys and clicks against the real server: Return and Ctrl+Return in the
// composer, a follow-up chip, copy, the history sheet; screenshots of the chat and of posters.
import QtQuick
import QtTest
import Mivo.Ask
import Mivo.Design

Item {
    id: root
    width: 1000
    height: 760

    Rectangle { anchors.fill: parent; color: Theme.textBackground }
    AskMivoFullView { id: view; width: parent.width; height: 620 }
    Row {
        id: posters
        y: 620; x: 40
        spacing: 8
        ResourcePosterCard { resource: ({ id: "1", name: "Arrival", type: "Movie", year: "2016", posterUrl: "" }) }
        ResourcePosterCard { resource: ({ id: "2", name: "A very long book title that never ends", type: "Book", year: "", posterUrl: "http://127.0.0.1:9/missing.png" }) }
        ResourcePosterCard { id: hovered; resource: ({ id: "3", name: "Blue in Green", type: "Song", year: "1959", posterUrl: "http://127.0.0.1:9/missing.png" }) }
    }
    SignalSpy { id: more; target: hovered; signalName: "moreLikeThis" }

    TestCase {
        name: "AskViews"
        when: windowShown

        function field() { return findChild(view, "composerField") }
        function settle() { tryVerify(() => !view.chat.isThinking, 30000) }

        function test_1_composerKeys() {
            const input = field()
            input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(view.chat.messages.count, 0)              // nothing to send
            keyClick(Qt.Key_S); keyClick(Qt.Key_O)
            keyClick(Qt.Key_Return, Qt.ShiftModifier)        // a new line, not a send
            compare(view.chat.messages.count, 0)
            compare(input.text, "so\n")
            input.text = "Which soup did I save?"
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(view.chat.messages.count, 2)
            compare(input.text, "")
            verify(view.chat.isThinking)
            input.text = "Queued?"
            keyClick(Qt.Key_Return)                           // refused while the answer is pending
            compare(view.chat.messages.count, 2)
            compare(input.text, "Queued?")
            settle()
            input.text = ""
            const answer = view.chat.messages
            verify(!view.chat.messages.data(answer.index(1, 0), 262))   // not an error
        }

        function test_2_copyAndChip() {
            const copy = findChild(view, "copyAnswer_1")
            verify(copy && copy.visible)
            mouseClick(copy)
            compare(Fixture.clipboardText(), "## Soup\nYour **tomato soup** save is the one.\n- simmer `20 min`\n- <b>not bold</b>")
            wait(300)  // the moves the click started end before the picture
            grabImage(root).save(Fixture.screenshotPath("ask-chat-sources.png"))
            const chip = findChild(view, "chip_1_0")
            verify(chip && chip.visible)
            mouseClick(chip)
            compare(view.chat.messages.count, 4)
            settle()
        }

        function test_3_historySheet() {
            mouseClick(findChild(view, "historyButton"))
            verify(view.chat.showSessionPicker)
            tryVerify(() => !view.chat.isLoadingSessions, 10000)
            verify(view.chat.sessions.length >= 1)
            const list = findChild(view, "sessionList")
            tryVerify(() => list && list.visible && list.count >= 1)
            wait(200)  // the sheet's opening move ends before its picture
            grabImage(root).save(Fixture.screenshotPath("ask-history-sheet.png"))
            // The keys: the list has them, Escape closes the sheet, Return picks the highlighted row.
            tryVerify(() => list.activeFocus)
            compare(list.currentIndex, 0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Up)
            compare(list.currentIndex, 0)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !view.chat.showSessionPicker)
            mouseClick(findChild(view, "historyButton"))
            tryVerify(() => list.visible && list.count >= 1 && list.activeFocus)
            keyClick(Qt.Key_Return)
            verify(!view.chat.showSessionPicker)
            settle()
            compare(view.chat.messages.count, 4)
        }

        function test_4_posters() {
            mouseMove(hovered, 36, 40)
            tryVerify(() => hovered.isHovered)
            wait(300)  // the hover's move ends before the picture
            grabImage(root).save(Fixture.screenshotPath("ask-posters.png"))
            mouseClick(hovered, 36, 88)
            compare(more.count, 1)
        }
    }
}
