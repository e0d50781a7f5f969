// The archive's order, search and delete confirmation; the backlinks panel of a save.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Notes

Item {
    id: root
    width: 1100
    height: 900

    ArchivedNotesView { id: archive; width: parent.width; height: 500; model: Seed.notes.archive }
    BacklinksPanel { id: backlinks; y: 520; width: 400; model: Seed.notes.backlinks("bookmark", "save-soup") }
    SignalSpy { id: opened; target: backlinks; signalName: "openNote" }

    TestCase {
        name: "ArchiveAndBacklinks"
        when: windowShown

        function test_archive() {
            compare(archive.model.count, 2)
            compare(archive.model.data(archive.model.index(0, 0), 257), "n-old-daily")
            archive.model.query = "GARDEN"
            compare(archive.model.count, 1)
            archive.model.query = "nothing like this"
            compare(archive.model.count, 0)
            compare(archive.model.state, "empty")
            archive.model.query = ""
        }

        function test_backlinks() {
            compare(backlinks.model.count, 2)
            compare(backlinks.model.data(backlinks.model.index(0, 0), 260), "Make Roasted tomato soup on Sunday")
            compare(backlinks.model.data(backlinks.model.index(1, 0), 260), "Tram 28, Time Out market, a day in Sintra.")
            mouseClick(backlinks, 100, 50)
            compare(opened.count, 1)
            compare(opened.signalArguments[0][0], "n-plan")
            const none = Seed.notes.backlinks("note", "n-meeting")
            compare(none.count, 0)
        }

        // Deleting from the archive asks first: Cancel keeps the note, the destructive button
        // deletes it.
        function test_deleteAsksFirst() {
            const table = findChild(archive, "archiveTable")
            const dialog = findChild(archive, "deleteConfirmation")
            const count = archive.model.count
            const row = table.itemAtIndex(0)
            row.remove()
            tryVerify(() => dialog.opened)
            compare(archive.pendingDeleteTitle, row.title)
            mouseClick(findChild(dialog.footer, "cancelDelete"))
            tryVerify(() => !dialog.visible)
            compare(archive.pendingDeleteId, "")
            compare(archive.model.count, count)

            table.itemAtIndex(0).remove()
            tryVerify(() => dialog.opened)
            mouseClick(findChild(dialog.footer, "confirmDelete"))
            tryVerify(() => !dialog.visible)
            tryCompare(archive.model, "count", count - 1)
        }
    }
}
