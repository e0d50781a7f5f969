// The empty library: why it shows no save, as the listing says ("No saves yet", "No matching
// saves" with "Clear filters", or why the saves could not be loaded).
import QtQuick
import Mivo.Design
import QtQuick.Controls.Basic

Column {
    id: empty
    required property var browser
    readonly property var listing: browser.listing
    spacing: 10

    MivoSymbol {
        objectName: "emptySymbol"
        anchors.horizontalCenter: parent.horizontalCenter
        name: empty.listing.emptySymbol
        size: 24
        color: empty.listing.emptyIsFailure ? Theme.systemOrange : Theme.tertiaryLabel
    }
    Text {
        objectName: "emptyTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        text: empty.listing.emptyTitle
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.label
    }
    Text {
        objectName: "emptyMessage"
        width: Math.min(implicitWidth, empty.width)
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: empty.listing.emptyMessage
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.secondaryLabel
    }
    Button {
        objectName: "emptyClearFilters"
        visible: empty.listing.emptyOffersClear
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
