// The empty library: "No saves yet", or "No matching saves" with "Clear filters" while a search
// or a filter is active.
import QtQuick
import Mivo.Design
import QtQuick.Controls.Basic

Column {
    id: empty
    required property var browser
    readonly property bool active: browser.query.hasActiveSearchOrFilters
    spacing: 10

    MivoSymbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: empty.active ? "line.3.horizontal.decrease.circle" : "tray"
        size: 24
        color: Theme.tertiaryLabel
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: empty.active ? qsTr("No matching saves") : qsTr("No saves yet")
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.label
    }
    Text {
        width: Math.min(implicitWidth, empty.width)
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: empty.active ? qsTr("Try a different search or clear the active filters.")
                           : qsTr("Saved links and media will appear here.")
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.secondaryLabel
    }
    Button {
        objectName: "emptyClearFilters"
        visible: empty.active
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Clear filters")
        font.pixelSize: 11
        padding: 4
        leftPadding: 10
        rightPadding: 10
        background: Rectangle { radius: 5; color: Theme.controlBackground; border.width: 1; border.color: Theme.separator }
        onClicked: empty.browser.query.clearFilters()
    }
}
