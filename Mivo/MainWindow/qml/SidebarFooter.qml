// The sidebar's footer bar: new smart collection, import, and the account and settings menu.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Item {
    implicitHeight: 38
    MivoHairline { edge: "top" }
    Row {
        anchors.left: parent.left; anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        FooterButton { symbol: "plus"; help: "New Smart Collection"; onClicked: WindowSheets.showNewSmartCollection = true }
        FooterButton { symbol: "square.and.arrow.down"; help: "Import"; onClicked: MainWindow.openSettings("importData") }
    }
    FooterButton {
        id: account
        anchors.right: parent.right; anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        symbol: "person.crop.circle"; symbolSize: 13; help: "Account and settings"
        onClicked: menu.popup(account, 0, -menu.implicitHeight - 4)
        Menu {
            id: menu
            MenuItem { visible: WindowGate.accountMenuTitle !== ""; height: visible ? implicitHeight : 0; text: WindowGate.accountMenuTitle; enabled: false }
            MenuSeparator { visible: WindowGate.accountMenuTitle !== ""; height: visible ? implicitHeight : 0 }
            MenuItem { text: "Settings…"; onTriggered: MainWindow.openSettings("general") }
            MenuItem {
                visible: WindowGate.backendMode === "self_hosted"; height: visible ? implicitHeight : 0
                text: "Pair iPhone…"; onTriggered: WindowSheets.presentSheet("selfHostPairing")
            }
            MenuItem {
                visible: WindowGate.backendMode === "self_hosted"; height: visible ? implicitHeight : 0
                text: "Paired Devices…"; onTriggered: WindowSheets.presentSheet("selfHostDevices")
            }
            MenuSeparator {}
            MenuItem { text: "Sign Out"; onTriggered: WindowSheets.showSignOutConfirmation = true }
        }
    }

    component FooterButton: Rectangle {
        property string symbol
        property real symbolSize: 11
        property string help
        signal clicked()
        width: 26; height: 22; radius: 5
        color: hover.containsMouse ? Theme.unemphasizedSelectedTextBackground : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: help
        MivoSymbol { anchors.centerIn: parent; name: parent.symbol; size: parent.symbolSize + 1 }
        MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: parent.clicked() }
        ToolTip.text: help; ToolTip.visible: hover.containsMouse; ToolTip.delay: 600
    }
}
