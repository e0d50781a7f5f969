// The sheet that creates a collection: name and optional description, checked as they change;
// one request at a time, its failure text under the fields. Cancel, × and Escape always leave it:
// a request still running then finishes without the sheet and the window tells its outcome.
// `closed` asks the presenter to take it away.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Collections

MivoSurface {
    id: sheet
    property alias store: model.store
    readonly property alias model: model
    signal created(string collectionId)
    signal closed()
    implicitWidth: 430
    implicitHeight: 330
    width: 430
    height: 330

    CreateCollectionModel {
        id: model
        onCreated: (id) => { sheet.created(id); sheet.closed() }
    }
    function dismiss() { sheet.closed() }
    Keys.onEscapePressed: dismiss()

    Column {
        anchors.fill: parent
        Item {
            width: parent.width; height: 17 + 32 + 4
            Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "New Collection"; font: Theme.font(17, Font.DemiBold); color: Theme.label }
            MivoSymbol {
                objectName: "closeButton"
                x: parent.width - 16 - width; anchors.verticalCenter: parent.verticalCenter
                name: "xmark"; size: 12; color: Theme.secondaryLabel
                Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Cancel"
                MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: sheet.dismiss() }
            }
            MivoHairline { edge: "bottom" }
        }
        Column {
            width: parent.width; height: 330 - 53 - 60
            padding: 16; spacing: 10
            TextField {
                id: nameField
                objectName: "nameField"
                width: parent.width - 32
                placeholderText: "Name"
                text: model.name
                onTextEdited: model.name = text
                focus: true
            }
            ScrollView {
                width: parent.width - 32; height: 6 * 18
                TextArea {
                    id: descriptionField
                    objectName: "descriptionField"
                    placeholderText: "Description (optional)"
                    wrapMode: TextEdit.Wrap
                    text: model.collectionDescription
                    onTextChanged: if (text !== model.collectionDescription) model.collectionDescription = text
                }
            }
            Row {
                spacing: 6
                visible: model.message !== ""
                MivoSymbol { name: "exclamationmark.triangle"; size: 11; color: Theme.systemRed }
                Text { objectName: "message"; width: 430 - 32 - 20; text: model.message; font: Theme.font(11); color: Theme.systemRed; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
            }
        }
        Item {
            width: parent.width; height: 60
            MivoHairline { edge: "top" }
            Text { x: 16; anchors.verticalCenter: parent.verticalCenter; width: parent.width - buttons.width - 48; text: "Collections sync with Mivo on iPhone and iPad."; font: Theme.font(11); color: Theme.tertiaryLabel; wrapMode: Text.WordWrap }
            Row {
                id: buttons
                x: parent.width - 16 - width; anchors.verticalCenter: parent.verticalCenter; spacing: 8
                Button { objectName: "cancelButton"; text: "Cancel"; onClicked: sheet.dismiss() }
                Button {
                    objectName: "createButton"
                    text: model.isSaving ? "Creating…" : "Create"
                    highlighted: true
                    enabled: model.canCreate
                    opacity: enabled ? 1 : 0.45  // the highlighted style looks the same when disabled
                    onClicked: model.create()
                }
            }
        }
    }
}
