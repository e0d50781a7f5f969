import QtQuick
import Mivo.Design
import Mivo.Shell
import QtQuick.Controls
import QtQuick.Layouts

// The sign-in screen: Google or the phone's QR code, their errors, the tour, the legal links
// and an optional "Not now". The poster presentation (showsSidebar) lies on the space backdrop
// with glass controls; the plain one on the system surfaces.
Rectangle {
    id: screen
    property bool showsSidebar: true
    property string title: "Sign in to Mivo"
    property string subtitle: "Open your saved links, notes, and Ask Mivo history."
    property string footnote: "Use the same account you use on iPhone. You'll choose where your library lives next."
    property bool showsCancel: false
    signal cancelRequested()
    signal signedIn()

    property bool loginAppeared: false
    property string prepareError: ""
    property bool didReportSignIn: false
    readonly property var qr: ShellServices.newQRSignIn(screen)
    readonly property bool qrIdle: qr.stateName === "idle"
    readonly property string authError: SessionState.errorMessage
    readonly property color titleColor: showsSidebar ? Theme.overlayForeground : Theme.label

    implicitWidth: 1280
    implicitHeight: 800
    width: showsSidebar ? implicitWidth : Math.max(460, implicitWidth)
    height: showsSidebar ? implicitHeight : Math.max(420, implicitHeight)
    color: Theme.textBackground

    function reportIfSignedIn() {
        if (SessionState.isAuthenticated && !didReportSignIn) {
            didReportSignIn = true;
            ShellServices.startProvisioning();
        }
    }
    function prepare() {
        prepareError = "";
        if (ShellServices.prepareInteractiveSignIn())
            return true;
        prepareError = "Mivo couldn't start the sign-in service on this computer.";
        return false;
    }

    Component.onCompleted: {
        loginAppeared = true;
        SessionState.forgetAttemptError();
        reportIfSignedIn();
    }
    Connections {
        target: SessionState
        function onStateChanged() { screen.reportIfSignedIn() }
    }
    Connections {
        target: ShellServices
        function onProvisioningFinished() { if (screen.didReportSignIn) screen.signedIn() }
    }

    SpaceBackdrop {
        anchors.fill: parent
        visible: screen.showsSidebar
        accent: Theme.accent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }

        // The card.
        Rectangle {
            id: card
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 360 + 80
            implicitHeight: cardContent.implicitHeight + 64
            radius: 22
            color: screen.showsSidebar ? Theme.withAlpha(Theme.overlayForeground, 0.08) : Theme.controlBackground
            border.width: Theme.outlineWidth
            border.color: screen.showsSidebar ? Theme.withAlpha(Theme.overlayForeground, 0.18) : Theme.separator
            opacity: screen.loginAppeared ? 1 : 0
            transform: Translate { y: screen.loginAppeared ? 0 : 6 }
            Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

            ColumnLayout {
                id: cardContent
                anchors.centerIn: parent
                width: 360
                spacing: 18

                // Header.
                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 10
                    Item {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 56
                        implicitHeight: 56
                        Rectangle {
                            anchors.centerIn: parent
                            width: 130; height: 130; radius: 65
                            color: Theme.accent
                            opacity: screen.showsSidebar ? 0.45 * 0.35 : 0.28 * 0.35
                        }
                        ShellMark { anchors.fill: parent; size: 56; accent: Theme.accent }
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: screen.title
                        textFormat: Text.PlainText
                        color: screen.titleColor
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: -5
                        Layout.maximumWidth: 360
                        text: screen.subtitle
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: screen.showsSidebar ? Theme.withAlpha(Theme.overlayForeground, 0.62) : Theme.secondaryLabel
                        font.pixelSize: 13
                    }
                }

                // Sign-in choices.
                ColumnLayout {
                    visible: screen.qrIdle
                    Layout.preferredWidth: 360
                    spacing: 14
                    SignInButton {
                        objectName: "googleButton"
                        Layout.fillWidth: true
                        text: SessionState.googleSignInInProgress ? "Connecting…" : "Continue with Google"
                        iconText: "G"
                        iconOnWhite: true
                        isPoster: screen.showsSidebar
                        isProminent: true
                        enabled: !SessionState.googleSignInInProgress
                        onClicked: if (screen.prepare()) SessionState.startGoogleSignIn()
                    }
                    TextLink {
                        objectName: "cancelGoogleSignIn"
                        visible: SessionState.googleSignInInProgress
                        Layout.alignment: Qt.AlignHCenter
                        text: "Cancel"
                        color: screen.showsSidebar ? Theme.withAlpha(Theme.overlayForeground, 0.7) : Theme.secondaryLabel
                        onClicked: SessionState.cancelGoogleSignIn()
                    }
                    SignInButton {
                        objectName: "phoneButton"
                        Layout.fillWidth: true
                        text: "Sign in with your iPhone"
                        iconText: "▦"
                        isPoster: screen.showsSidebar
                        isProminent: false
                        enabled: !SessionState.googleSignInInProgress
                        onClicked: if (screen.prepare()) screen.qr.start()
                    }
                    ErrorRow {
                        objectName: "choicesError"
                        Layout.fillWidth: true
                        visible: message !== ""
                        message: screen.prepareError !== "" ? screen.prepareError : screen.authError
                    }
                }

                // QR panel.
                ColumnLayout {
                    visible: !screen.qrIdle
                    Layout.preferredWidth: 360
                    Layout.topMargin: 16
                    Layout.bottomMargin: 16
                    spacing: 12
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 176
                        implicitHeight: 176
                        radius: 10
                        color: Theme.overlayForeground
                        border.width: Theme.outlineWidth
                        border.color: Theme.separator
                        Image {
                            anchors.centerIn: parent
                            width: 152; height: 152
                            visible: screen.qr.stateName === "waiting"
                            smooth: false
                            sourceSize.width: 152; sourceSize.height: 152
                            source: visible ? ShellServices.qrImageSource(screen.qr.qrPayload) : ""
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: screen.qr.stateName !== "waiting"
                            running: visible
                            implicitWidth: 28; implicitHeight: 28
                        }
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: screen.qr.stateName === "preparing" ? "Preparing your code..."
                            : screen.qr.stateName === "waiting" ? "Scan with your iPhone"
                            : screen.qr.stateName === "authorizing" ? "Signing you in..." : "That did not work"
                        color: screen.titleColor
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.topMargin: -8
                        text: "Open Mivo on your iPhone, tap the scanner in Settings, and point it at this code."
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: screen.showsSidebar ? Theme.withAlpha(Theme.overlayForeground, 0.62) : Theme.secondaryLabel
                        font.pixelSize: 12
                    }
                    ErrorRow {
                        Layout.fillWidth: true
                        visible: screen.qr.stateName === "failed"
                        message: screen.qr.failureMessage
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 8
                        TextLink {
                            text: "Cancel"
                            color: screen.showsSidebar ? Theme.withAlpha(Theme.overlayForeground, 0.7) : Theme.secondaryLabel
                            onClicked: screen.qr.cancel()
                        }
                        TextLink {
                            visible: screen.qr.stateName === "failed"
                            text: "Try again"
                            bold: true
                            color: Theme.accent
                            onClicked: screen.qr.start()
                        }
                    }
                }

                // Tour chip.
                AbstractButton {
                    id: tourChip
                    visible: screen.showsSidebar
                    Layout.alignment: Qt.AlignHCenter
                    padding: 0
                    leftPadding: 12; rightPadding: 12; topPadding: 6; bottomPadding: 6
                    contentItem: Row {
                        spacing: 5
                        MivoSymbol { name: "play.circle"; size: 11; color: Theme.withAlpha(Theme.overlayForeground, 0.75) }
                        Text { text: "See how Mivo works"; color: Theme.withAlpha(Theme.overlayForeground, 0.75); font.pixelSize: 12; font.weight: Font.Medium }
                    }
                    background: GlassChip { isPoster: true; isSelected: false }
                    onClicked: tour.open()
                }
            }
        }

        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }

        Text {
            visible: screen.footnote !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 420
            Layout.bottomMargin: 10
            text: screen.footnote
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: screen.showsSidebar ? Theme.withAlpha(Theme.overlayForeground, 0.5) : Theme.tertiaryLabel
        }
        Row {
            visible: screen.showsSidebar
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 18
            spacing: 14
            TextLink { text: "Privacy Policy"; size: 11; color: Theme.withAlpha(Theme.overlayForeground, 0.62); onClicked: ShellServices.openProductPage("/privacy") }
            Text { text: "·"; color: Theme.withAlpha(Theme.overlayForeground, 0.4); font.pixelSize: 11 }
            TextLink { text: "Terms & Conditions"; size: 11; color: Theme.withAlpha(Theme.overlayForeground, 0.62); onClicked: ShellServices.openProductPage("/terms") }
        }
        TextLink {
            visible: screen.showsCancel
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 18
            text: "Not now"
            color: Theme.secondaryLabel
            onClicked: screen.cancelRequested()
        }
    }

    Popup {
        id: tour
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 680
        height: 600
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        contentItem: TourLoader {
            active: tour.visible
            sourceComponent: OnboardingView { onFinished: (parent as TourLoader)?.finished() }
            onFinished: tour.close()
        }
    }
}
