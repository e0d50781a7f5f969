// The Browser tab: the key browser extensions give the local browser bridge, its copy and its
// replacement.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.SelfHost

SettingsGroup {
    title: "Browser extension"
    Component.onCompleted: BrowserKey.refresh()

    SettingsValueRow {
        objectName: "browserKeyRow"
        title: "Browser key"
        detail: "Paste this into Mivo for Chrome to save pages straight into this computer."
        Label {
            objectName: "browserKey"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 220)
            text: BrowserKey.key
            font.family: Theme.monoSmall.family
            font.pixelSize: 11
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
        }
        Button { text: "Copy"; onClicked: BrowserKey.copy() }
    }
    SettingsValueRow {
        objectName: "browserBridgeRow"
        title: "Browser bridge"
        detail: BrowserKey.bridgeLine
    }
    SettingsValueRow {
        objectName: "resetBrowserKeyRow"
        title: "Forget paired browsers"
        detail: BrowserKey.failed ? "The keychain kept the old key; it was not replaced."
                                  : "Mints a new key. Every extension holding the old one stops being able to save here until it is given the new one."
        Button {
            objectName: "resetBrowserKey"
            text: "Reset key"
            palette.buttonText: Theme.systemRed
            onClicked: BrowserKey.reset()
        }
    }
}
