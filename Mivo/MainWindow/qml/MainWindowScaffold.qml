// The main content: sidebar and detail columns (the pairing nudge's strip above the detail, and the
// prompt to save a copied link and the toasts below it, which move its bottom up), the command
// palette and onboarding; then the sheets and confirmations. Each overlay has a place of its own:
// none is drawn over the page's controls.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Library
import Mivo.MainWindow
import Mivo.SelfHost

Item {
    id: scaffold

    Row {
        anchors.fill: parent
        // Out of sight while the tour is about to come up over it.
        visible: !WindowGate.onboardingScheduled
        Item {
            id: sidebarColumn
            width: MainWindow.sidebarVisible ? 220 : 0
            height: parent.height
            clip: true
            Behavior on width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            Loader {
                width: 220; height: parent.height
                // The settings page's section list while it is shown, from the screen table.
                sourceComponent: MainWindow.showSettings ? Screens.component("settingsSidebar") : sidebar
            }
        }
        Item {
            id: detailArea
            // Offered from the first frame while the server runs or starts (so that it does not
            // push the page down when the server comes up); a server that gave up or stopped is
            // no server to pair with.
            // The nudge's strip is kept from the first frame while it is offered and the server has
            // not given up (the card fades in once the server runs or starts), so that the page is
            // laid out once and never moved by the card; a server that gave up is no server to pair
            // with, and one that stopped after running neither.
            // The server is read only while the nudge is offered: a window without a server of its
            // own never offers it.
            readonly property bool nudgeOffered: MainWindow.showPairingNudge
            readonly property bool nudgeStrip: detailArea.nudgeOffered && !SelfHostServer.failed && !detailArea.serverEnded
            readonly property bool nudging: detailArea.nudgeStrip && (SelfHostServer.running || SelfHostServer.starting)
            property bool serverEnded: false
            property bool serverRan: false
            onNudgeOfferedChanged: if (detailArea.nudgeOffered && SelfHostServer.running) detailArea.serverRan = true
            Connections {
                target: detailArea.nudgeOffered ? SelfHostServer : null
                function onStatusChanged() {
                    if (SelfHostServer.running) detailArea.serverRan = true
                    detailArea.serverEnded = detailArea.serverRan && !SelfHostServer.running && !SelfHostServer.starting
                }
            }
            Component.onCompleted: if (detailArea.nudgeOffered) detailArea.serverRan = SelfHostServer.running
            width: parent.width - sidebarColumn.width
            height: parent.height
            clip: true
            PairingNudge {
                id: nudge
                objectName: "pairingNudge"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 12
                opacity: detailArea.nudging ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 120 : 200 } }
            }
            DetailColumn {
                objectName: "detailColumn"
                width: parent.width
                y: detailArea.nudgeStrip ? nudge.y + nudge.height + 12 : 0
                // The copied-link prompt and the toast below the page move its bottom up instead of
                // covering it.
                height: Math.min(parent.height, clipboardPrompt.y - 8, toasts.stripTop - 8) - y
            }
            ClipboardPromptView {
                id: clipboardPrompt
                objectName: "clipboardPrompt"
                readonly property bool offered: WindowSheets.clipboardPromptURL.length > 0
                url: WindowSheets.clipboardPromptURL
                width: Math.min(parent.width - 40, 520)
                anchors.horizontalCenter: parent.horizontalCenter
                // Slides in from the bottom edge with a fade.
                y: offered ? parent.height - height - 12 : parent.height + 8
                opacity: offered ? 1 : 0
                visible: opacity > 0
                Behavior on y { enabled: !Theme.reduceMotion; NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                Behavior on opacity { NumberAnimation { duration: 180 } }
                onSaveRequested: WindowSheets.saveClipboardLink()
                onDismissRequested: WindowSheets.dismissClipboardLink()
            }
            // In a strip of its own below the page (above the copied-link prompt), never over it.
            ToastHost {
                id: toasts
                manager: MainWindow.toasts
                clearance: Math.max(0, detailArea.height + 8 - clipboardPrompt.y)
            }
        }
    }
    Component { id: sidebar; Sidebar {} }

    // The command palette: a fresh one each time it shows; it says `done` once it has faded out.
    Loader {
        id: commandBar
        objectName: "commandBarHost"
        anchors.fill: parent
        active: WindowSheets.showCommandBar
        sourceComponent: active ? Screens.component("commandBar") : null
        onActiveChanged: ModalLayers.shown(commandBar, active)
    }
    Connections {
        target: commandBar.item
        ignoreUnknownSignals: true
        function onDone() { WindowSheets.showCommandBar = false }
    }

    // Onboarding is modal: it covers the window, takes the keyboard focus and lets no click through.
    Popup {
        id: tourPopup
        objectName: "onboardingPopup"
        parent: Overlay.overlay
        x: 0; y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        visible: WindowGate.showOnboarding
        onVisibleChanged: ModalLayers.shown(tourPopup, visible)
        Overlay.modal: Item {}
        background: null
        // Compiled when the tour is first shown.
        contentItem: Loader {
            active: WindowGate.showOnboarding
            focus: true
            sourceComponent: active ? Screens.view("Mivo.Shell", "OnboardingView") : null
            onLoaded: (item as Item).forceActiveFocus()
        }
        Connections {
            target: (tourPopup.contentItem as Loader)?.item ?? null
            ignoreUnknownSignals: true
            function onFinished() { WindowGate.showOnboarding = false }
        }
    }
    SplitNotePicker {}
    MivoConfirmationDialog {
        shown: WindowSheets.showSignOutConfirmation
        title: "Sign out of Mivo?"; message: "You can sign back in with Google."
        confirmText: "Sign Out"; destructive: true
        onConfirmed: WindowSheets.confirmSignOut()
        onCancelled: WindowSheets.showSignOutConfirmation = false
    }
    LibraryConfirmations {
        anchors.fill: parent
        browser: LibraryBrowser
    }
    SheetHost {}
}
