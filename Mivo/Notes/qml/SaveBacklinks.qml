// The backlinks section of a save's detail page: the notes that link to the save; a click asks
// the window to open the note.
import QtQuick
import Mivo.Bookmarks
import Mivo.Notes

BookmarkDetailSection {
    id: section
    BacklinksPanel {
        width: section.width
        model: Notes.backlinks("bookmark", section.bookmarkId)
        onOpenNote: (id) => Notes.open(id)
    }
}
