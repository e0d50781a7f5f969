import QtQuick
import Mivo.Design
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Shell

// The age and consent panel: year of birth and analytics consent, sent to the backend; the
// block screen when the backend refuses the age. completed() or blocked-and-signing-out.
Rectangle {
    id: gateView
    signal completed()
    signal blockedSignOut()
    implicitWidth: 420 + 64
    implicitHeight: (gate.blocked ? blockScreen.implicitHeight : form.implicitHeight) + 64
    color: Theme.textBackground

    AgeConsentGate {
        id: gate
        privacy: PrivacyService
        onCompleted: gateView.completed()
    }

    ColumnLayout {
        id: form
        visible: !gate.blocked
        anchors.centerIn: parent
        width: 420
        spacing: 12
        Text { Layout.alignment: Qt.AlignHCenter; text: "A quick check"; font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.label }
        Text {
            Layout.fillWidth: true
            text: "We need your age to keep Mivo safe and compliant. It's stored privately and used only to protect younger users."
            horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; font.pixelSize: 13; color: Theme.secondaryLabel
        }
        RowLayout {
            Layout.fillWidth: true
            Text { text: "Year of birth"; font.pixelSize: 13; color: Theme.label }
            ComboBox {
                objectName: "yearPicker"
                Layout.fillWidth: true
                model: gate.years
                displayText: String(gate.birthYear)
                currentIndex: [...gate.years].indexOf(gate.birthYear)
                onActivated: index => gate.birthYear = gate.years[index]
                delegate: ItemDelegate { required property var modelData; width: ListView.view ? ListView.view.width : 0; text: String(modelData) }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Text { Layout.fillWidth: true; text: "Share anonymous usage analytics"; font.pixelSize: 13; color: Theme.label; wrapMode: Text.Wrap }
            SettingsSwitch {
                objectName: "analyticsToggle"
                checked: gate.analyticsConsent
                onToggled: gate.analyticsConsent = checked
                Accessible.name: "Share anonymous usage analytics"
            }
        }
        Text { visible: gate.errorText !== ""; text: gate.errorText; font.pixelSize: 11; color: Theme.systemRed }
        MivoButton {
            objectName: "continueButton"
            prominent: true
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            text: gate.isSubmitting ? "" : "Continue"
            enabled: !gate.isSubmitting
            onClicked: gate.submit()
            BusyIndicator { anchors.centerIn: parent; running: gate.isSubmitting; visible: running; implicitWidth: 18; implicitHeight: 18 }
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            TextLink { text: "Privacy Policy"; size: 11; color: Theme.accent; onClicked: ShellServices.openProductPage("/privacy") }
            Text { text: "·"; font.pixelSize: 11; color: Theme.tertiaryLabel }
            TextLink { text: "Terms"; size: 11; color: Theme.accent; onClicked: ShellServices.openProductPage("/terms") }
        }
    }
    Keys.onReturnPressed: if (!gate.isSubmitting && !gate.blocked) gate.submit()

    ColumnLayout {
        id: blockScreen
        visible: gate.blocked
        anchors.centerIn: parent
        width: 420
        spacing: 8
        MivoSymbol { Layout.alignment: Qt.AlignHCenter; name: "hand.raised.fill"; size: 40; color: Theme.secondaryLabel }
        Text { Layout.alignment: Qt.AlignHCenter; text: "Mivo is for ages 13 and up"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.label }
        Text { Layout.fillWidth: true; text: "You can come back when you're old enough to use Mivo."; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; font.pixelSize: 13; color: Theme.secondaryLabel }
        Button {
            objectName: "signOutButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Sign Out"
            palette.buttonText: Theme.systemRed
            onClicked: gateView.blockedSignOut()
        }
    }
}
