import QtQuick
import QtQuick.Controls
import Mivo.MainWindow
import Mivo.Notes
import Mivo.Shell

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
    NotesMenuCommands {}

    MainWindowRoot {
        anchors.fill: parent
        focus: true
    }
}
