// The recovery-phrase sheet. "setup": the server's generated phrase (or an own one), the
// acknowledgement, the confirmation of a new phrase, and Save. "reveal": the stored phrase behind
// a warning until asked for, then Copy. Closes through done().
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Backup

MivoSurface {
    id: sheet
    signal done()
    property string mode: "setup"
    property alias model: phraseModel
    implicitWidth: 460
    implicitHeight: content.implicitHeight + 48
    color: Theme.pageBackground

    BackupPhraseSheetModel {
        id: phraseModel
        coordinator: Backup
        mode: sheet.mode
        onStored: sheet.done()
    }
    Component.onCompleted: if (sheet.mode === "setup") phraseModel.generate()

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            text: sheet.mode === "setup" ? "Your recovery phrase" : "Recovery phrase"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.label
        }

        // setup
        Label {
            visible: sheet.mode === "setup"
            Layout.fillWidth: true
            text: "Write these words down and keep them somewhere safe. They are the only key to your backup — Mivo cannot recover your library without them, and neither can anyone else."
            font.pixelSize: 12
            color: Theme.secondaryLabel
            wrapMode: Text.Wrap
        }
        TextArea {
            objectName: "ownPhraseField"
            visible: sheet.mode === "setup" && phraseModel.isTypingOwn
            Layout.fillWidth: true
            placeholderText: "Your own recovery phrase"
            font.family: Theme.mono.family
            font.pixelSize: 12
            wrapMode: TextEdit.Wrap
            background: Rectangle { radius: 5; color: Theme.textBackground; border.width: 1; border.color: Theme.separator }
            text: phraseModel.ownPhrase
            onTextChanged: if (text !== phraseModel.ownPhrase) phraseModel.ownPhrase = text
        }
        Label {
            visible: sheet.mode === "setup" && phraseModel.isTypingOwn
            Layout.fillWidth: true
            text: phraseModel.ownPhraseHelp
            font.pixelSize: 11
            color: Theme.secondaryLabel
            wrapMode: Text.Wrap
        }
        RowLayout {
            visible: sheet.mode === "setup" && !phraseModel.isTypingOwn && phraseModel.isLoading
            Layout.fillWidth: true
            Layout.minimumHeight: 120
            spacing: 8
            Item { Layout.fillWidth: true }
            BusyIndicator { running: phraseModel.isLoading; implicitWidth: 20; implicitHeight: 20 }
            Label { text: "Generating…"; font.pixelSize: 12; color: Theme.secondaryLabel }
            Item { Layout.fillWidth: true }
        }
        Rectangle {
            objectName: "wordGrid"
            visible: (sheet.mode === "setup" && !phraseModel.isTypingOwn && !phraseModel.isLoading)
                     || (sheet.mode === "reveal" && phraseModel.isRevealed)
            Layout.fillWidth: true
            implicitHeight: grid.implicitHeight + 24
            radius: 7
            color: Theme.unemphasizedSelectedTextBackground
            GridLayout {
                id: grid
                anchors.fill: parent
                anchors.margins: 12
                columns: 3
                rowSpacing: 8
                Repeater {
                    model: phraseModel.cells
                    delegate: RowLayout {
                        id: cell
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.minimumWidth: 10
                        spacing: 6
                        Label {
                            Layout.preferredWidth: 16
                            horizontalAlignment: Text.AlignRight
                            text: cell.modelData.number
                            font.family: Theme.mono.family
                            font.pixelSize: 10
                            color: Theme.tertiaryLabel
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            text: cell.modelData.word
                            font.family: Theme.mono.family
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.label
                        }
                    }
                }
            }
        }
        CheckBox {
            objectName: "wroteItDown"
            visible: sheet.mode === "setup"
            text: "I have written this down somewhere safe."
            font.pixelSize: 12
            checked: phraseModel.wroteItDown
            onToggled: phraseModel.wroteItDown = checked
        }
        ColumnLayout {
            visible: sheet.mode === "setup" && phraseModel.isNewPhrase
            Layout.fillWidth: true
            spacing: 5
            Label { text: "Type it again to confirm."; font.pixelSize: 12; color: Theme.secondaryLabel }
            TextArea {
                objectName: "confirmationField"
                Layout.fillWidth: true
                placeholderText: "Recovery phrase"
                font.family: Theme.mono.family
                font.pixelSize: 12
                wrapMode: TextEdit.Wrap
                background: Rectangle { radius: 5; color: Theme.textBackground; border.width: 1; border.color: Theme.separator }
                text: phraseModel.confirmation
                onTextChanged: if (text !== phraseModel.confirmation) phraseModel.confirmation = text
            }
            Label {
                objectName: "mismatch"
                visible: phraseModel.showsMismatch
                text: "That doesn't match yet."
                font.pixelSize: 11
                color: Theme.systemOrange
            }
        }
        RowLayout {
            visible: sheet.mode === "setup"
            spacing: 12
            Button {
                objectName: "ownPhraseSwitch"
                flat: true
                text: phraseModel.isTypingOwn ? "Use a generated phrase" : "Type my own phrase…"
                onClicked: phraseModel.toggleOwnPhrase()
            }
            Button {
                visible: !phraseModel.isTypingOwn
                flat: true
                text: "Copy"
                enabled: phraseModel.phrase !== ""
                onClicked: phraseModel.copy()
            }
        }

        // reveal
        Button {
            visible: sheet.mode === "reveal" && phraseModel.isRevealed
            flat: true
            text: "Copy"
            onClicked: phraseModel.copy()
        }
        ColumnLayout {
            objectName: "revealWarning"
            visible: sheet.mode === "reveal" && !phraseModel.isRevealed
            Layout.fillWidth: true
            spacing: 16
            RowLayout {
                spacing: 6
                MivoSymbol { name: "exclamationmark.triangle.fill"; color: Theme.systemOrange; size: 12 }
                Label {
                    Layout.fillWidth: true
                    text: "Anyone who sees these words can decrypt every copy of your backup."
                    font.pixelSize: 12
                    color: Theme.systemOrange
                    wrapMode: Text.Wrap
                }
            }
            Label {
                Layout.fillWidth: true
                text: "Make sure nobody is looking over your shoulder and nothing is sharing your screen."
                font.pixelSize: 12
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
            Button { objectName: "showPhrase"; text: "Show Phrase"; onClicked: phraseModel.showStoredPhrase() }
        }

        Label {
            objectName: "phraseError"
            visible: phraseModel.errorMessage !== ""
            Layout.fillWidth: true
            text: phraseModel.errorMessage
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.systemRed
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button { objectName: "phraseCancel"; text: "Cancel"; onClicked: sheet.done() }
            Button {
                objectName: "phrasePrimary"
                text: sheet.mode === "setup" ? "Save Phrase" : "Done"
                highlighted: true
                enabled: sheet.mode === "reveal" || phraseModel.canSave
                onClicked: sheet.mode === "setup" ? phraseModel.save() : sheet.done()
            }
        }
    }
}
