// The restore sheet: says what will happen and where the backup comes from, asks for the word
// "REPLACE", runs the coordinator's restore (which restarts the local server on the restored
// library) and offers the set-aside libraries for removal. Closes through done().
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Backup

MivoSurface {
    id: sheet
    signal done()
    property alias model: restoreModel
    implicitWidth: 460
    implicitHeight: content.implicitHeight + 48
    color: Theme.pageBackground

    BackupRestoreSheetModel { id: restoreModel; coordinator: Backup }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label { text: "Restore from Backup"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.label }

        ColumnLayout {
            objectName: "restoreDone"
            visible: restoreModel.didFinish
            Layout.fillWidth: true
            spacing: 8
            RowLayout {
                spacing: 6
                MivoSymbol { name: "checkmark.circle.fill"; color: Theme.systemGreen; size: 13 }
                Label { text: "Your library was restored."; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.systemGreen }
            }
            Label {
                objectName: "restoreLost"
                visible: restoreModel.lostText !== ""
                Layout.fillWidth: true
                text: restoreModel.lostText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.systemOrange
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: "The local server has restarted on the restored library. Quit and reopen Mivo so every window reloads from it."
                font.pixelSize: 12
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
            Label {
                visible: Backup.asideLibraries.length > 0
                Layout.fillWidth: true
                text: "Earlier libraries set aside by restores. Remove one only when you are sure you will not need it."
                font.pixelSize: 11
                color: Theme.tertiaryLabel
                wrapMode: Text.Wrap
            }
            Repeater {
                model: Backup.asideLibraries
                delegate: RowLayout {
                    id: asideRow
                    required property var modelData
                    property bool confirming: false
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: asideRow.modelData.name + " · " + asideRow.modelData.size
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.secondaryLabel
                        elide: Text.ElideMiddle
                    }
                    Button {
                        visible: !asideRow.confirming
                        text: "Remove…"
                        onClicked: asideRow.confirming = true
                    }
                    Button {
                        visible: asideRow.confirming
                        text: "Keep"
                        onClicked: asideRow.confirming = false
                    }
                    Button {
                        visible: asideRow.confirming
                        text: "Delete for Good"
                        palette.buttonText: Theme.systemRed
                        onClicked: Backup.removeAsideLibrary(asideRow.modelData.path)
                    }
                }
            }
        }

        RowLayout {
            objectName: "restoreRunning"
            visible: restoreModel.isRestoring && !restoreModel.didFinish
            Layout.fillWidth: true
            Layout.minimumHeight: 60
            spacing: 10
            BusyIndicator { running: restoreModel.isRestoring; implicitWidth: 20; implicitHeight: 20 }
            Label {
                Layout.fillWidth: true
                text: Backup.statusText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
        }

        ColumnLayout {
            objectName: "restoreConfirm"
            visible: !restoreModel.isRestoring && !restoreModel.didFinish
            Layout.fillWidth: true
            spacing: 16
            RowLayout {
                spacing: 6
                MivoSymbol { name: "exclamationmark.octagon.fill"; color: Theme.systemRed; size: 13 }
                Label { text: "Your current library will be replaced."; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.systemRed }
            }
            Label {
                Layout.fillWidth: true
                text: restoreModel.explanation
                font.pixelSize: 12
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: "Your current library is moved aside rather than deleted (it is kept in Mivo's self-hosting data folder as “store.bak-…”), so a mistake is recoverable — but anything saved since the backup was taken will not be in the restored library."
                font.pixelSize: 11
                color: Theme.tertiaryLabel
                wrapMode: Text.Wrap
            }
            ColumnLayout {
                spacing: 6
                Label {
                    text: "Type " + restoreModel.confirmationWord + " to continue."
                    font.pixelSize: 12
                    color: Theme.secondaryLabel
                }
                TextField {
                    objectName: "restoreWord"
                    implicitWidth: 160
                    font.family: Theme.mono.family
                    font.pixelSize: 12
                    background: Rectangle { radius: 5; color: Theme.textBackground; border.width: 1; border.color: Theme.separator }
                    text: restoreModel.typedConfirmation
                    onTextEdited: restoreModel.typedConfirmation = text
                    onAccepted: restoreModel.startRestore()
                }
            }
        }

        Label {
            objectName: "restoreError"
            visible: restoreModel.errorMessage !== ""
            Layout.fillWidth: true
            text: restoreModel.errorMessage
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.systemRed
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                objectName: "restoreCancel"
                visible: !restoreModel.didFinish
                text: "Cancel"
                enabled: !restoreModel.isRestoring
                onClicked: sheet.done()
            }
            Button {
                objectName: "restoreReplace"
                visible: !restoreModel.didFinish
                text: "Replace My Library"
                highlighted: true
                enabled: restoreModel.canReplace
                onClicked: restoreModel.startRestore()
            }
            Button {
                objectName: "restoreDoneButton"
                visible: restoreModel.didFinish
                text: "Done"
                highlighted: true
                onClicked: sheet.done()
            }
        }
    }
}
