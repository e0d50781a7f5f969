// The card that offers to save a copied link: the link, "Save" and a dismiss mark.
import QtQuick

Rectangle {
    id: prompt
    required property string url
    property LibraryPalette theme: LibraryPalette {}
    signal saveRequested()
    signal dismissRequested()
    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: theme.textBackground
    border.width: 1
    border.color: theme.separator

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: parent.width - 32
        spacing: 12
        SymbolGlyph { anchors.verticalCenter: parent.verticalCenter; symbol: "doc.on.clipboard"; pointSize: 12; color: prompt.theme.accentBlue }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - saveButton.width - dismiss.width - 24
            text: prompt.url
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: prompt.theme.fontFamily
            font.pixelSize: 12
            color: prompt.theme.label
        }
        Rectangle {
            id: saveButton
            anchors.verticalCenter: parent.verticalCenter
            width: saveLabel.implicitWidth + 28
            height: saveLabel.implicitHeight + 12
            radius: height / 2
            color: prompt.theme.label
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Save")
            Text { id: saveLabel; anchors.centerIn: parent; text: qsTr("Save"); font.family: prompt.theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: prompt.theme.textBackground }
            MouseArea { anchors.fill: parent; onClicked: prompt.saveRequested() }
        }
        SymbolGlyph {
            id: dismiss
            anchors.verticalCenter: parent.verticalCenter
            symbol: "xmark"; pointSize: 10; font.bold: true; color: prompt.theme.tertiaryLabel
            Accessible.ignored: false
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Dismiss")
            MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: prompt.dismissRequested() }
        }
    }
}
