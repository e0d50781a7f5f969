import QtQuick
import QtQuick.Controls
import "Shell"

// The application's one window: the shell's menu commands and the main window's root view,
// which holds every gate (sign-in, loading, backend choice, onboarding, age check).
ApplicationWindow {
    id: window
    title: "Mivo"
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 560
    visible: true

    ShellMenuCommands {}
    // The notes commands, where the application has its notes part.
    Loader {
        readonly property Component commands: Qt.createComponent("qrc:/Mivo/Notes/NotesMenuCommands.qml")
        active: commands.status === Component.Ready
        sourceComponent: commands
    }

    Loader {
        anchors.fill: parent
        focus: true
        source: "qrc:/Mivo/MainWindow/MainWindowRoot.qml"
    }
}
