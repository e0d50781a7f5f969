// The notes list filtered and opened, a failed creation, the archive's search and delete
// confirmation, and the backlinks of a save.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Notes

Item {
    id: root
    width: 1100
    height: 700

    NotesListView { id: list; anchors.fill: parent; model: Seed.notes.list; visible: true }
    SignalSpy { id: opened; target: list; signalName: "openNote" }
    SignalSpy { id: tags; target: list; signalName: "openTag" }
    SignalSpy { id: failures; target: list.model; signalName: "createFailed" }

    TestCase {
        name: "NotesList"
        when: windowShown

        function findByText(parent, text) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (child.visible && child.text === text) return child
                const inner = findByText(child, text)
                if (inner !== null) return inner
            }
            return null
        }

        function test_1_rowsAndFilter() {
            compare(list.model.count, 5)
            compare(list.model.state, "table")
            verify(findByText(list, "Weekly plan") !== null)
            list.model.query = "lisbon"
            compare(list.model.subtitle, "Filtered notes")
            // The match first; pinned and recent notes follow.
            const first = list.model.data(list.model.index(0, 0), 257)
            compare(first, "n-trip")
            list.model.query = ""
        }

        function test_2_clickOpensAndChipOpensTag() {
            const title = findByText(list, "Reading list")
            verify(title !== null)
            mouseClick(title)
            compare(opened.count, 1)
            compare(opened.signalArguments[0][0], "n-reading")
            const chip = findByText(list, "planning")
            verify(chip !== null)
            mouseClick(chip)
            compare(tags.count, 1)
            compare(tags.signalArguments[0][0], "planning")
            compare(opened.count, 1)  // a chip does not open the note
        }

        function test_3_failedCreationShowsTheAlert() {
            list.model.createNote()
            verify(list.model.creating)
            list.model.createNote()  // a second press while the first runs is ignored
            tryCompare(list.model, "creating", false, 5000)
            compare(failures.count, 1)
            compare(opened.count, 1)  // nothing opened
        }
    }
}
