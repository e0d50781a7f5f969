// The card that offers to save a copied link: the link, "Save" and a dismiss mark.
import QtQuick
import Mivo.Design

Rectangle {
    id: prompt
    required property string url
    signal saveRequested()
    signal dismissRequested()
    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: Theme.textBackground
    border.width: 1
    border.color: Theme.separator

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: parent.width - 32
        spacing: 12
        MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "doc.on.clipboard"; size: 12; color: Theme.accent }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - saveButton.width - dismiss.width - 24
            text: prompt.url
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.label
        }
        Rectangle {
            id: saveButton
            objectName: "clipboardSave"
            anchors.verticalCenter: parent.verticalCenter
            width: saveLabel.implicitWidth + 28
            height: saveLabel.implicitHeight + 12
            radius: height / 2
            color: Theme.label
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Save")
            Text { id: saveLabel; anchors.centerIn: parent; text: qsTr("Save"); font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.textBackground }
            MouseArea { anchors.fill: parent; onClicked: prompt.saveRequested() }
        }
        MivoSymbol {
            id: dismiss
            objectName: "clipboardDismiss"
            anchors.verticalCenter: parent.verticalCenter
            name: "xmark"; size: 10; weight: Font.Bold; color: Theme.tertiaryLabel
            Accessible.ignored: false
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Dismiss")
            MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: prompt.dismissRequested() }
        }
    }
}
