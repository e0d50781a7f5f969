// The sidebar's footer bar: new smart collection, import, and the account and settings menu.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow
import Mivo.Shell

Item {
    implicitHeight: 38
    MivoHairline { edge: "top" }
    Row {
        anchors.left: parent.left; anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        FooterButton { symbol: "plus"; help: "New Smart Collection"; onClicked: WindowSheets.showNewSmartCollection = true }
        FooterButton {
            objectName: "importButton"
            symbol: "square.and.arrow.down"
            available: MainWindow.canOpenSettings("importData")
            help: available ? "Import" : "Import is not available yet in this version of Mivo."
            onClicked: MainWindow.openSettings("importData")
        }
    }
    FooterButton {
        id: account
        anchors.right: parent.right; anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        symbol: "person.crop.circle"; symbolSize: 13; help: "Account and settings"; helpBlocked: menu.visible
        onClicked: menu.popup(account, 0, -menu.implicitHeight - 4)
        ShellMenu {
            id: menu
            objectName: "accountMenu"
            ShellMenuItem { visible: WindowGate.accountMenuTitle !== ""; height: visible ? implicitHeight : 0; text: WindowGate.accountMenuTitle; enabled: false }
            MenuSeparator { visible: WindowGate.accountMenuTitle !== ""; height: visible ? implicitHeight : 0 }
            ShellMenuItem {
                text: "Settings…"
                available: MainWindow.canOpenSettings("general")
                reason: "Not available yet in this version of Mivo."
                onTriggered: if (available) MainWindow.openSettings("general")
            }
            ShellMenuItem {
                visible: WindowGate.backendMode === "self_hosted"; height: visible ? implicitHeight : 0
                text: "Pair iPhone…"; onTriggered: WindowSheets.presentSheet("selfHostPairing")
            }
            ShellMenuItem {
                visible: WindowGate.backendMode === "self_hosted"; height: visible ? implicitHeight : 0
                text: "Paired Devices…"; onTriggered: WindowSheets.presentSheet("selfHostDevices")
            }
            MenuSeparator {}
            ShellMenuItem {
                objectName: "signOutRow"
                text: "Sign Out"; symbol: "rectangle.portrait.and.arrow.right"; destructive: true
                onTriggered: WindowSheets.showSignOutConfirmation = true
            }
        }
    }

    // A button whose screen is not built (`available` false) is dimmed, does nothing and says why.
    component FooterButton: Rectangle {
        id: button
        property string symbol
        property real symbolSize: 11
        property string help
        property bool helpBlocked: false  // while the button's own menu is open
        property bool available: true
        signal clicked()
        width: 26; height: 22; radius: 5
        color: hover.containsMouse && available ? Theme.unemphasizedSelectedTextBackground : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: help
        MivoSymbol {
            anchors.centerIn: parent; name: button.symbol; size: button.symbolSize + 1
            color: button.available ? Theme.secondaryLabel : Theme.quaternaryLabel
        }
        MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: if (button.available) button.clicked() }
        MivoToolTip { text: button.help; blocked: button.helpBlocked; active: hover.containsMouse }
    }
}
