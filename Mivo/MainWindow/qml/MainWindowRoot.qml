// The main window's root: the gate (sign-in, loading, backend choice or the main content), the
// age gate, the window-wide drop target and the library keys (arrows, Return, Escape).
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Library
import Mivo.MainWindow

FocusScope {
    id: root
    anchors.fill: parent
    implicitWidth: 1280; implicitHeight: 800
    focus: true

    Rectangle { anchors.fill: parent; color: Theme.textBackground }

    // Under everything the window shows: a drop zone of a page (the Import page's) takes the drops
    // on it first, and this one the drops anywhere else.
    DropArea {
        id: dropTarget
        anchors.fill: parent
        keys: ["text/uri-list", "text/plain"]
        // Under X11 a drag from another application hands out its data while it is over the
        // window but none at the drop itself: what it carried on entering stands in then.
        property var enteredUrls: []
        property string enteredText: ""
        onEntered: drag => {
            dropTarget.enteredUrls = drag.hasUrls ? drag.urls : []
            dropTarget.enteredText = drag.hasText ? drag.text : ""
        }
        onDropped: drop => {
            const urls = drop.hasUrls && drop.urls.length > 0 ? drop.urls : dropTarget.enteredUrls
            const text = drop.hasText && drop.text !== "" ? drop.text : dropTarget.enteredText
            dropTarget.enteredUrls = []
            dropTarget.enteredText = ""
            MainWindow.handleDrop(urls, text)
            drop.accept()
        }
    }

    // The sign-in and the backend choice are compiled when first shown: a start that opens to the
    // library compiles neither.
    Loader {
        id: gateLoader
        anchors.fill: parent
        focus: true
        sourceComponent: {
            switch (WindowGate.gate) {
            case WindowGate.SignIn: return Screens.view("Mivo.Shell", "SignInView")
            case WindowGate.Loading: return loading
            case WindowGate.BackendChoice: return Screens.view("Mivo.SelfHost", "BackendChoiceView")
            default: return mainContent
            }
        }
    }
    Connections {
        target: WindowGate.gate === WindowGate.BackendChoice ? gateLoader.item : null
        ignoreUnknownSignals: true
        function onChooseCloud() { WindowGate.chooseCloudBackend() }
        function onChooseSelfHosted() { WindowGate.chooseSelfHostedBackend() }
    }
    Component {
        id: loading
        Item { BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: true } }
    }
    Component { id: mainContent; MainWindowScaffold { focus: true } }

    MivoConfirmationDialog {
        shown: WindowGate.showProfileSelfHostConfirmation
        title: "Use this computer as your server?"
        message: "Your Mivo account is set up for self-hosting. Switch this computer to self-hosted mode only if it should keep your library."
        confirmText: "Use Self-Hosting"
        onConfirmed: WindowGate.confirmProfileSelfHost()
        onCancelled: WindowGate.declineProfileSelfHost()
    }
    Loader {
        id: ageGate
        anchors.fill: parent
        active: WindowGate.needsAgeGate
        sourceComponent: active ? Screens.view("Mivo.Shell", "AgeConsentGateView") : null
    }
    Connections {
        target: ageGate.item
        ignoreUnknownSignals: true
        function onCompleted() { WindowGate.completeAgeGate() }
        function onBlockedSignOut() { WindowGate.blockAgeGate() }
    }

    // Escape closes the command palette before anything under it sees the key.
    Shortcut {
        sequence: "Esc"
        enabled: WindowSheets.showCommandBar
        onActivated: WindowSheets.handleEscapeKey()
    }
    // The library keys go to the library browser while it is shown and nothing of the window is
    // in front of it (the library view takes them itself while it has the focus).
    Keys.onPressed: event => {
        const library = WindowSheets.libraryKeysActive ? LibraryBrowser : null
        if (library === null) return
        if (library.handleMoveKey(event.key)) event.accepted = true
        else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) event.accepted = library.handleReturnKey()
        else if (event.key === Qt.Key_Escape) event.accepted = library.handleEscapeKey()
    }

    Connections {
        target: Application
        function onStateChanged() { MainWindow.handleScenePhaseChange(Application.state === Qt.ApplicationActive) }
    }
    Component.onCompleted: MainWindow.start()
}
