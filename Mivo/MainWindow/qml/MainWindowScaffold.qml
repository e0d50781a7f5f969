// The main content: sidebar and detail columns, the command palette, the bottom overlay stack
// with the toasts, onboarding and the pairing nudge; then the sheets and confirmations.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Item {
    id: scaffold

    Row {
        anchors.fill: parent
        Item {
            id: sidebarColumn
            width: MainWindow.sidebarVisible ? 220 : 0
            height: parent.height
            clip: true
            Behavior on width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            Loader {
                width: 220; height: parent.height
                sourceComponent: MainWindow.showSettings ? settingsList : sidebar
            }
        }
        DetailColumn { width: parent.width - sidebarColumn.width; height: parent.height }
    }
    Component { id: sidebar; Sidebar {} }
    Component { id: settingsList; SettingsSidebarPlaceholder {} }

    // The command palette belongs to the home and command bar screens.
    Loader {
        anchors.fill: parent
        active: MainWindow.showCommandBar
        source: "qrc:/Mivo/Home/CommandBar.qml"
    }
    BottomOverlayStack { anchors.fill: parent }
    Loader {
        anchors.fill: parent
        active: MainWindow.showOnboarding
        source: "qrc:/Mivo/Shell/OnboardingView.qml"
        onLoaded: item.finished.connect(() => MainWindow.showOnboarding = false)
    }
    PairingNudge {
        anchors.horizontalCenter: parent.horizontalCenter
        y: MainWindow.showPairingNudge ? 16 : -height - 16
        opacity: MainWindow.showPairingNudge ? 1 : 0
        visible: opacity > 0
        Behavior on y { enabled: !Theme.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    // Sheets of the library and note screens, once those parts provide them.
    Loader {
        anchors.fill: parent
        active: MainWindow.showNewSmartCollection
        source: "qrc:/Mivo/Library/SmartCollectionSheet.qml"
        onLoaded: if (item.dismissed !== undefined) item.dismissed.connect(() => MainWindow.showNewSmartCollection = false)
    }
    Loader {
        anchors.fill: parent
        active: MainWindow.showTemplatePicker
        source: "qrc:/Mivo/Notes/TemplatePickerView.qml"
        onLoaded: if (item.picked !== undefined) item.picked.connect(noteId => MainWindow.templatePicked(noteId))
    }
    SplitNotePicker {}
    ConfirmationDialog {
        shown: MainWindow.showSignOutConfirmation
        title: "Sign out of Mivo?"; message: "You can sign back in with Google."
        confirmText: "Sign Out"; destructive: true
        onConfirmed: MainWindow.confirmSignOut()
        onCancelled: MainWindow.showSignOutConfirmation = false
    }
    Loader {
        anchors.fill: parent
        active: MainWindow.libraryBrowser !== null
        sourceComponent: LibraryConfirmations { browser: MainWindow.libraryBrowser }
    }
    SheetHost {}
}
