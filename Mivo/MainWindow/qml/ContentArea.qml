// The content for the sidebar selection: the library of saves, a note with its side panes, or
// the screen of another part of the application, which shows its place until that part exists.
import QtQuick
import Mivo.Design
import Mivo.MainWindow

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
                       : area.place === "notes" ? notesList
                       : area.place === "archivedNotes" ? archivedNotes
                       : area.place === "settings" && MainWindow.selectedSettingsSection === "selfHosting" ? selfHosting
                       : placeholder
    }
    // The self-hosting settings section, when the application has its self-host part.
    Component {
        id: selfHosting
        Loader {
            source: "qrc:/Mivo/SelfHost/SelfHostingSettings.qml"
            onStatusChanged: if (status === Loader.Error) sourceComponent = placeholder
        }
    }
    // The library browser of the window.
    Component {
        id: library
        Loader {
            Component.onCompleted: setSource("qrc:/Mivo/Library/LibraryBrowserView.qml", { browser: MainWindow.libraryBrowser })
            onLoaded: item.dark = Qt.binding(() => Theme.dark)
        }
    }
    Component { id: note; PaneSplit {} }
    // The notes pages; a row opens its note through the notes services.
    Component {
        id: notesList
        Loader {
            Component.onCompleted: setSource("qrc:/Mivo/Notes/NotesListPage.qml")
            onStatusChanged: if (status === Loader.Error) sourceComponent = placeholder
        }
    }
    Component {
        id: archivedNotes
        Loader {
            Component.onCompleted: setSource("qrc:/Mivo/Notes/ArchivedNotesPage.qml")
            onStatusChanged: if (status === Loader.Error) sourceComponent = placeholder
        }
    }
    Component {
        id: placeholder
        PlaceholderScreen {
            title: MainWindow.contentTitle
            icon: area.symbols[area.place] ?? "circle"
            unavailable: area.place === "customCollectionUnavailable"
        }
    }
}
