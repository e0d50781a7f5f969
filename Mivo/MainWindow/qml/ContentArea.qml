// The content for the sidebar selection: the library of saves, a note with its side panes, or
// the screen of another part of the application, which shows its place until that part exists.
import QtQuick
import Mivo.Design
import Mivo.MainWindow
import Mivo.Library
import Mivo.SelfHost

Item {
    id: area
    readonly property string place: MainWindow.contentPlace
    readonly property var symbols: ({
        "settings": "gearshape", "library": "tray", "home": "house", "nowPlaying": "music.note",
        "askMivo": "sparkles", "constellation": "sparkle", "map": "mappin.and.ellipse", "explore": "square.grid.2x2",
        "collection": "books.vertical", "collections": "square.grid.2x2", "notes": "doc.text", "canvases": "rectangle.3.group",
        "archivedNotes": "archivebox", "picks": "square.stack", "note": "doc.text", "canvas": "rectangle.3.group",
        "tag": "tag", "customCollection": "folder", "customCollectionUnavailable": "folder"
    })

    Loader {
        anchors.fill: parent
        sourceComponent: area.place === "library" ? library
                       : area.place === "note" ? note
                       : area.place === "settings" && MainWindow.selectedSettingsSection === "selfHosting" ? selfHosting
                       : placeholder
    }
    // The self-hosting settings section.
    Component { id: selfHosting; SelfHostingSettings {} }
    // The library browser of the window.
    Component { id: library; LibraryBrowserView { browser: MainWindow.libraryBrowser } }
    Component { id: note; PaneSplit {} }
    Component {
        id: placeholder
        PlaceholderScreen {
            title: MainWindow.contentTitle
            icon: area.symbols[area.place] ?? "circle"
            unavailable: area.place === "customCollectionUnavailable"
        }
    }
}
