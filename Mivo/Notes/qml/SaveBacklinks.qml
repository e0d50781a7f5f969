// The backlinks section of a save's detail page: the notes that link to the save; a click asks
// the window to open the note.
import QtQuick
import Mivo.Notes

BacklinksPanel {
    id: section
    property string bookmarkId
    model: Notes.backlinks("bookmark", bookmarkId)
    onOpenNote: (id) => Notes.open(id)
}
