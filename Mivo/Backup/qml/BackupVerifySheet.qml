// The verify sheet: explains the check, runs it through the coordinator, and shows what came
// back (headline, counts, problems) or the failure in red. Closes through done().
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Backup

MivoSurface {
    id: sheet
    signal done()
    property alias model: verifyModel
    implicitWidth: 460
    implicitHeight: content.implicitHeight + 48
    color: Theme.pageBackground

    BackupVerifySheetModel { id: verifyModel; coordinator: Backup }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label { text: "Verify backup"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.label }

        RowLayout {
            objectName: "verifyRunning"
            visible: verifyModel.isRunning
            Layout.fillWidth: true
            Layout.minimumHeight: 60
            spacing: 10
            BusyIndicator { running: verifyModel.isRunning; implicitWidth: 20; implicitHeight: 20 }
            Label {
                Layout.fillWidth: true
                text: Backup.verifyStatusText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            objectName: "verifyHeadline"
            visible: !verifyModel.isRunning && verifyModel.hasResult
            spacing: 6
            MivoSymbol {
                name: verifyModel.ok ? "checkmark.seal.fill" : "exclamationmark.triangle.fill"
                color: verifyModel.ok ? Theme.systemGreen : Theme.systemRed
                size: 13
            }
            Label {
                text: verifyModel.ok ? "Your backup restores cleanly." : "Your backup restored with problems."
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: verifyModel.ok ? Theme.systemGreen : Theme.systemRed
            }
        }

        Rectangle {
            objectName: "verifyCounts"
            visible: !verifyModel.isRunning && verifyModel.hasResult
            Layout.fillWidth: true
            implicitHeight: counts.implicitHeight + 24
            radius: 7
            color: Theme.unemphasizedSelectedTextBackground
            ColumnLayout {
                id: counts
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4
                Repeater {
                    model: verifyModel.countRows
                    delegate: RowLayout {
                        id: countRow
                        required property var modelData
                        Layout.fillWidth: true
                        Label { text: countRow.modelData.label; font.pixelSize: 11; color: Theme.secondaryLabel }
                        Item { Layout.fillWidth: true }
                        Label {
                            Layout.maximumWidth: 300
                            text: countRow.modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: Theme.label
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                        }
                    }
                }
            }
        }

        Label {
            objectName: "verifyProblemLine"
            visible: !verifyModel.isRunning && verifyModel.problems.length > 0
            Layout.fillWidth: true
            text: verifyModel.problemLine
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.systemRed
            wrapMode: Text.Wrap
        }
        ScrollView {
            id: problemScroll
            visible: !verifyModel.isRunning && verifyModel.problems.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(problemList.implicitHeight, 100)
            // The lines wrap at the sheet's width; only a long list scrolls, and only vertically.
            contentWidth: availableWidth
            clip: true
            ColumnLayout {
                id: problemList
                width: problemScroll.availableWidth
                spacing: 2
                Repeater {
                    model: verifyModel.problems
                    delegate: Label {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.secondaryLabel
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "verifyExplanation"
            visible: !verifyModel.isRunning && !verifyModel.hasResult
            Layout.fillWidth: true
            spacing: 16
            Label {
                Layout.fillWidth: true
                text: "Mivo will decrypt the backup into a temporary folder, count what came back, check every image against the backup's own checksums, and then delete the temporary folder. Your library is not touched."
                font.pixelSize: 12
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: "On a large library this takes a while — it reads and decrypts everything, which is the point."
                font.pixelSize: 11
                color: Theme.tertiaryLabel
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "verifyNoPhrase"
                visible: !Backup.hasRecoveryPhrase
                Layout.fillWidth: true
                text: "Set a recovery phrase first — it is the key the backup is encrypted with."
                font.pixelSize: 11
                color: Theme.systemOrange
                wrapMode: Text.Wrap
            }
        }

        Label {
            objectName: "verifyError"
            visible: verifyModel.errorMessage !== ""
            Layout.fillWidth: true
            text: verifyModel.errorMessage
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.systemRed
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                objectName: "verifyClose"
                text: verifyModel.hasResult ? "Done" : "Cancel"
                enabled: !verifyModel.isRunning
                onClicked: sheet.done()
            }
            Button {
                objectName: "verifyStart"
                visible: !verifyModel.hasResult
                text: "Verify"
                highlighted: true
                enabled: verifyModel.canVerify
                onClicked: verifyModel.verify()
            }
        }
    }
    Keys.onReturnPressed: if (verifyModel.canVerify && !verifyModel.hasResult) verifyModel.verify()
}
