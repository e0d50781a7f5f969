// The sections a save's detail page takes from areas built on this one, as components of
// BookmarkDetailSection: the composition (Mivo.App) hands over the film, book and song rows and
// the backlinks; where none is handed over, the page leaves the section out. One per engine.
pragma Singleton
import QtQml

QtObject {
    property Component mediaRows: null
    property Component backlinks: null
}
