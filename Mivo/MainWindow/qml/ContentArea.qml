// The content for the sidebar selection: the screen the screen table names for the place (the
// library of saves, a note with its side panes, a settings section), or the place's title and
// symbol while its screen is not built.
import QtQuick
import Mivo.MainWindow

Item {
    id: area
    readonly property string place: MainWindow.contentPlace
    // A settings section is a screen of its own ("settings.selfHosting").
    readonly property string screen: place === "settings" && MainWindow.selectedSettingsSection !== ""
                                     ? "settings." + MainWindow.selectedSettingsSection : place

    Loader {
        anchors.fill: parent
        sourceComponent: Screens.component(area.screen) ?? placeholder
    }
    Component {
        id: placeholder
        PlaceholderScreen {
            title: MainWindow.contentTitle
            icon: Screens.symbol(MainWindow.contentPlace)
            unavailable: MainWindow.contentPlace === "customCollectionUnavailable"
        }
    }
}
