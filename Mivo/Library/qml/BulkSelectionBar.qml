// The bar shown while two or more saves are selected: the count, "Open All", "Delete", "Clear".
import QtQuick
import Mivo.Design

Rectangle {
    id: bar
    required property var browser
    implicitWidth: content.implicitWidth + 32
    implicitHeight: content.implicitHeight + 20
    radius: 10
    color: Theme.textBackground
    border.width: 1
    border.color: Theme.separator

    component BarButton: Text {
        property bool enabled: true
        signal activated()
        opacity: enabled ? 1 : 0.4
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.Medium
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea { anchors.fill: parent; enabled: parent.enabled; onClicked: parent.activated() }
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("%1 selected").arg(Theme.countText(bar.browser.selection.multiSelectedCount))
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.label
        }
        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 1; height: 16; color: Theme.separator }
        BarButton {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Open All"); color: Theme.accent
            enabled: bar.browser.operations.canOpenAll
            onActivated: bar.browser.operations.askToOpenSelected()
        }
        BarButton {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Delete"); color: Theme.systemRed
            enabled: !bar.browser.operations.isBulkDeleteInFlight
            onActivated: bar.browser.operations.askToDeleteSelected()
        }
        BarButton {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Clear"); color: Theme.secondaryLabel
            enabled: !bar.browser.operations.isBulkDeleteInFlight
            onActivated: bar.browser.selection.clearMultiSelection()
        }
        Rectangle {
            id: spinner
            visible: bar.browser.operations.isBulkDeleteInFlight
            anchors.verticalCenter: parent.verticalCenter
            width: 12; height: 12; radius: 6; color: "transparent"
            border.width: 1.5; border.color: Theme.tertiaryLabel
            Accessible.role: Accessible.Indicator
            Accessible.name: qsTr("Deleting selected saves")
            RotationAnimation on rotation { running: spinner.visible; from: 0; to: 360; duration: 900; loops: Animation.Infinite }
        }
    }
}
