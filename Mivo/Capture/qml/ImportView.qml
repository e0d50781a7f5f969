// The bookmark import screen: the drop zone, the sources, the error line and the import queue
// (loading, the preview table with "Import All", nothing selected, or the run's progress and
// summary). Its state is the `Import` singleton's, so a run goes on while the screen is closed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Capture

ColumnLayout {
    id: view
    // "settings" inside the settings page; "modal" on its own with a Done button.
    property string presentation: "settings"
    signal dismissRequested()
    spacing: 20

    // Drop zone: a click chooses a file.
    Rectangle {
        id: dropZone
        objectName: "importDropZone"
        Layout.fillWidth: true
        Layout.preferredHeight: 126
        radius: 7
        color: drop.containsDrag ? Theme.quaternaryLabel : Theme.textBackground
        border.width: 1
        border.color: drop.containsDrag ? Theme.accent : Theme.grid
        Accessible.role: Accessible.Button
        Accessible.name: "Choose a bookmark HTML or CSV export"
        Column {
            anchors.centerIn: parent
            spacing: 9
            MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "icloud.and.arrow.down"; size: 27; color: Theme.secondaryLabel }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Drop a bookmark HTML or CSV file here"
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
                color: Theme.label
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Safari, Chrome, Pocket, and Raindrop exports are supported"
                font.family: Theme.fontFamily; font.pixelSize: 10
                color: Theme.secondaryLabel
            }
        }
        MouseArea { anchors.fill: parent; onClicked: Import.chooseFile() }
        // Takes drags of local files only: a web link dropped here goes on to the window's own
        // drop rule, which saves it. Under X11 a drag from another application may carry no data
        // at the drop itself: the files it carried on entering stand in then.
        DropArea {
            id: drop
            anchors.fill: parent
            keys: ["text/uri-list"]
            property var enteredFiles: []
            function localFiles(urls) {
                const files = []
                for (let i = 0; i < urls.length; ++i)
                    if (String(urls[i]).startsWith("file:")) files.push(urls[i])
                return files
            }
            onEntered: (drag) => {
                drop.enteredFiles = drag.hasUrls ? drop.localFiles(drag.urls) : []
                drag.accepted = drop.enteredFiles.length > 0
            }
            onExited: drop.enteredFiles = []
            onDropped: (event) => {
                const dropped = event.hasUrls ? drop.localFiles(event.urls) : []
                const files = dropped.length > 0 ? dropped : drop.enteredFiles
                drop.enteredFiles = []
                if (files.length === 0) return
                Import.dropFile(files[0])
                event.accept()
            }
        }
    }

    // Sources.
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        Text { text: "Sources"; font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.label }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: [
                    { label: "Safari", symbol: "safari" },
                    { label: "Chrome", symbol: "globe" },
                    { label: "Raindrop.io", symbol: "cloud" },
                    { label: "HTML", symbol: "doc.richtext" },
                    { label: "CSV", symbol: "tablecells" }
                ]
                delegate: Rectangle {
                    id: sourceButton
                    required property var modelData
                    readonly property bool chosen: Import.selectedSource === modelData.label
                    objectName: "importSource:" + modelData.label
                    implicitWidth: sourceRow.implicitWidth + 20
                    implicitHeight: 28
                    radius: 5
                    color: chosen ? Theme.unemphasizedSelectedContentBackground : Theme.textBackground
                    border.width: Theme.outlineWidth
                    border.color: Theme.separator
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Row {
                        id: sourceRow
                        anchors.centerIn: parent
                        spacing: 6
                        MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: sourceButton.modelData.symbol; size: 11; color: Theme.label }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: sourceButton.modelData.label
                            font.family: Theme.fontFamily; font.pixelSize: 11
                            font.weight: sourceButton.chosen ? Font.DemiBold : Font.Normal
                            color: Theme.label
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: Import.select(sourceButton.modelData.label) }
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "importStartOver"
                visible: Import.selectedSource.length > 0
                text: "Start over"
                font.pixelSize: 11
                onClicked: Import.startOver()
            }
        }
    }

    // Error line.
    Rectangle {
        objectName: "importError"
        visible: Import.error.length > 0
        Layout.fillWidth: true
        implicitHeight: errorRow.implicitHeight + 24
        radius: 7
        color: Theme.controlBackground
        border.width: Theme.outlineWidth
        border.color: Theme.separator
        Row {
            id: errorRow
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24
            spacing: 6
            MivoSymbol { name: "exclamationmark.triangle.fill"; size: 11; color: Theme.systemRed }
            Text {
                objectName: "importErrorText"
                width: parent.width - 20
                text: Import.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily; font.pixelSize: 11
                color: Theme.systemRed
            }
        }
    }

    // An import an earlier start left unfinished: what it saved, and the way on.
    Rectangle {
        objectName: "importInterrupted"
        visible: Import.interruptedRemaining > 0 && !Import.isImporting
        Layout.fillWidth: true
        implicitHeight: interruptedRow.implicitHeight + 24
        radius: 7
        color: Theme.controlBackground
        border.width: Theme.outlineWidth
        border.color: Theme.separator
        RowLayout {
            id: interruptedRow
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24
            spacing: 8
            MivoSymbol { name: "exclamationmark.triangle.fill"; size: 11; color: Theme.systemOrange }
            Text {
                objectName: "importInterruptedText"
                Layout.fillWidth: true
                text: "An import stopped before it finished: " + Theme.countText(Import.interruptedSaved) + " of "
                      + Theme.countText(Import.interruptedTotal) + " bookmarks were saved, "
                      + Theme.countText(Import.interruptedRemaining) + " are left."
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily; font.pixelSize: 11
                color: Theme.label
            }
            Button { objectName: "importDiscard"; text: "Discard"; font.pixelSize: 11; onClicked: Import.discardInterrupted() }
            Button {
                objectName: "importContinue"
                text: "Continue Import"
                highlighted: true
                font.pixelSize: 11
                onClicked: Import.continueImport()
            }
        }
    }

    // The import queue.
    ColumnLayout {
        id: queue
        objectName: "importQueue"
        Layout.fillWidth: true
        spacing: 8
        readonly property string shape: Import.isLoadingSource ? "loading"
                                       : (!Import.isImporting && Import.count > 0) ? "ready"
                                       : !Import.isImporting ? "empty" : "run"
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text { text: "Import queue"; font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.label }
            Text {
                visible: queue.shape === "ready"
                text: Theme.countText(Import.count)
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Medium
                color: Theme.secondaryLabel
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "importAll"
                visible: queue.shape === "ready"
                text: "Import All"
                highlighted: true
                onClicked: Import.startImport()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: panel.implicitHeight
            radius: 7
            color: "transparent"
            border.width: Theme.outlineWidth
            border.color: Theme.separator
            clip: true
            ColumnLayout {
                id: panel
                width: parent.width
                spacing: 0
                readonly property string shape: queue.shape

                // Loading.
                RowLayout {
                    visible: panel.shape === "loading"
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 10
                    BusyIndicator { running: visible; implicitWidth: 18; implicitHeight: 18 }
                    Column {
                        spacing: 2
                        Text {
                            text: "Reading " + (Import.selectedSource.length > 0 ? Import.selectedSource : "bookmarks")
                            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.label
                        }
                        Text { text: "Large libraries can take a moment."; font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.secondaryLabel }
                    }
                    Item { Layout.fillWidth: true }
                    Button { objectName: "importCancel"; text: "Cancel"; onClicked: Import.cancelLoading() }
                }

                // Nothing selected.
                RowLayout {
                    objectName: "importEmpty"
                    visible: panel.shape === "empty"
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 10
                    MivoSymbol { name: "tray"; size: 14; color: Theme.tertiaryLabel }
                    Column {
                        spacing: 2
                        Text { text: "No import selected"; font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.label }
                        Text {
                            text: "Choose a browser or drop a standard HTML or CSV export to begin."
                            font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.secondaryLabel
                        }
                    }
                    Item { Layout.fillWidth: true }
                }

                // The preview table.
                ImportPreviewTable {
                    visible: panel.shape === "ready"
                    Layout.fillWidth: true
                }

                // The run's progress and summary.
                ColumnLayout {
                    objectName: "importRun"
                    visible: panel.shape === "run"
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        Column {
                            spacing: 2
                            Text {
                                text: Import.result.length > 0 ? "Import complete" : "Importing bookmarks"
                                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.label
                            }
                            Text {
                                objectName: "importSummary"
                                text: Import.result.length > 0 ? Import.result : Theme.countText(Import.done) + " of " + Theme.countText(Import.total) + " saved"
                                font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.secondaryLabel
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            text: Import.percent + "%"
                            font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Medium; color: Theme.secondaryLabel
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        from: 0
                        to: Math.max(Import.total, 1)
                        value: Import.done
                        palette.highlight: Theme.accent
                    }
                    RowLayout {
                        visible: Import.result.length > 0
                        Layout.fillWidth: true
                        Item { Layout.fillWidth: true }
                        Button {
                            objectName: "importFinish"
                            text: view.presentation === "settings" ? "Start Another Import" : "Done"
                            onClicked: view.presentation === "settings" ? Import.startOver() : view.dismissRequested()
                        }
                    }
                }
            }
        }
    }
}
