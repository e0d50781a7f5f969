import QtQuick
import QtQuick.Controls
import "Shell"

// The application's one window. Until the main window's root view takes over the gates, it
// shows sign-in (cloud mode), then onboarding, then the age and consent gate, then the root
// view of the main window.
ApplicationWindow {
    id: window
    title: "Mivo"
    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 560
    visible: true

    readonly property string rootView: "qrc:/Mivo/MainWindow/MainWindowRoot.qml"
    readonly property bool cloud: !ShellServices.isSelfHosted
    property bool showOnboarding: !ShellServices.hasCompletedOnboarding
    readonly property string gate: ShellServices.previewSignIn ? "signIn"
        : cloud && SessionState.isLoading && !SessionState.isAuthenticated ? "loading"
        : cloud && !SessionState.isAuthenticated ? "signIn"
        : showOnboarding ? "onboarding"
        : cloud && PrivacyService.ageGateName === "needed" ? "ageGate"
        : cloud && PrivacyService.ageGateName === "unknown" ? "checking"
        : "main"

    // The age gate is checked for every signed-in account.
    Connections {
        target: SessionState
        function onStateChanged() { if (SessionState.isAuthenticated) PrivacyService.refreshAgeGate() }
    }

    ShellMenuCommands {}

    Loader {
        anchors.fill: parent
        sourceComponent: window.gate === "signIn" ? signIn
                       : window.gate === "onboarding" ? onboarding
                       : window.gate === "ageGate" ? ageGate
                       : window.gate === "main" ? mainView : waiting
    }

    Component {
        id: signIn
        Loader { source: "qrc:/Mivo/Shell/SignInView.qml" }
    }
    Component {
        id: onboarding
        Loader {
            source: "qrc:/Mivo/Shell/OnboardingView.qml"
            onLoaded: item.finished.connect(() => window.showOnboarding = false)
        }
    }
    Component {
        id: ageGate
        Item {
            Loader {
                anchors.centerIn: parent
                source: "qrc:/Mivo/Shell/AgeConsentGateView.qml"
                onLoaded: {
                    item.completed.connect(() => PrivacyService.refreshAgeGate());
                    item.blockedSignOut.connect(() => SessionState.signOutFromView());
                }
            }
        }
    }
    Component {
        id: waiting
        Item { BusyIndicator { anchors.centerIn: parent; running: true } }
    }
    Component {
        id: mainView
        Loader { source: ShellServices.resourceExists(window.rootView) ? window.rootView : "" }
    }
}
