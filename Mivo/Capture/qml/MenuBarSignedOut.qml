// The popover while the library cannot be used: sign in, or quit.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Capture

ColumnLayout {
    spacing: 16
    DoviroWordmark { Layout.alignment: Qt.AlignHCenter; markSize: 24; textSize: 18; glow: false }
    Text {
        Layout.fillWidth: true
        text: "Sign in to use background AI and add things to Mivo."
        font: Theme.font(12); color: Theme.secondaryLabel
        horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
    }
    MenuBarButton {
        objectName: "menuBarSignIn"
        Layout.alignment: Qt.AlignHCenter
        prominent: true
        text: "Sign in with Google"
        tip: "Sign in to your Mivo account with Google."
        onClicked: TrayPopover.signIn()
    }
    Row {
        Layout.alignment: Qt.AlignHCenter
        spacing: 5
        visible: TrayPopover.signInError.length > 0
        MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.circle"; size: 11; color: Theme.systemRed }
        Text { objectName: "menuBarSignInError"; text: TrayPopover.signInError; font: Theme.font(11); color: Theme.systemRed; wrapMode: Text.Wrap }
    }
    AbstractButton {
        objectName: "menuBarSignedOutQuit"
        Layout.alignment: Qt.AlignHCenter
        text: "Quit"
        Accessible.name: text
        contentItem: Text { text: "Quit"; font: Theme.font(11); color: Theme.secondaryLabel }
        onClicked: TrayPopover.quit()
    }
}
