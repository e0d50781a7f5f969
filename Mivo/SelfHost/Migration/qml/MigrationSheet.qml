// The "Move my library" sheet: copies the whole library between Mivo Cloud and this computer in the
// direction of the backend mode, signing in to the cloud when it must read from there. Shows
// the migrator's phase, per-family progress, the survey, the closing check and the failed
// items; state lives in LibraryMigrator and MigrationSheetState.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.SelfHost

MivoSurface {
    id: sheet
    signal done()

    implicitWidth: 520
    implicitHeight: 600
    color: Theme.textBackground
    // The phone's QR sign-in, made on its first use.
    property var qr: null
    readonly property string qrState: qr ? qr.stateName : "idle"
    readonly property bool qrShown: qrState !== "idle"

    Component.onCompleted: MigrationSheetState.open()
    Component.onDestruction: MigrationSheetState.closed()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        ColumnLayout {
            spacing: 4
            Label {
                text: "Move my library"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.label
            }
            Label {
                objectName: "directionLine"
                text: MigrationSheetState.directionLine
                font.pixelSize: 12
                color: Theme.secondaryLabel
            }
        }
        MivoHairline { Layout.fillWidth: true }

        // Unavailable.
        ColumnLayout {
            objectName: "unavailableCard"
            visible: MigrationSheetState.unavailableReason !== ""
            spacing: 10
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                MivoSymbol { name: "exclamationmark.triangle"; color: Theme.systemOrange }
                Label {
                    text: "Not available right now"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.systemOrange
                }
            }
            Label {
                text: MigrationSheetState.unavailableReason
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.secondaryLabel
                Layout.fillWidth: true
            }
        }

        // Cloud sign-in.
        ColumnLayout {
            objectName: "signInCard"
            visible: MigrationSheetState.unavailableReason === "" && MigrationSheetState.needsCloudSignIn
            spacing: 12
            Layout.fillWidth: true
            Label {
                text: "Sign in to Mivo Cloud"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.label
            }
            Label {
                textFormat: Text.MarkdownText
                text: "This computer is self-hosted, so it has no Mivo Cloud account attached. Sign in once and Mivo will use that session only to **read** your cloud library while it copies. Nothing in the cloud is changed or deleted, and Mivo signs this computer back out as soon as the copy finishes or you close this window."
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.secondaryLabel
                Layout.fillWidth: true
            }
            RowLayout {
                visible: !sheet.qrShown
                spacing: 10
                Button {
                    objectName: "googleButton"
                    text: Theme.glyph("globe") + "  Continue with Google"
                    enabled: !MigrationSheetState.isSigningIn
                    onClicked: MigrationSheetState.beginCloudSignIn("google")
                }
                Button {
                    objectName: "phoneButton"
                    visible: MigrationSheetState.offersPhoneSignIn
                    text: "Sign in with your iPhone"
                    enabled: !MigrationSheetState.isSigningIn
                    onClicked: {
                        if (!MigrationSheetState.beginQRSignIn())
                            return;
                        if (sheet.qr === null)
                            sheet.qr = MigrationSheetState.newQRSignIn(sheet);
                        sheet.qr.start();
                    }
                }
            }
            // The phone's code while it waits.
            ColumnLayout {
                objectName: "qrPanel"
                visible: sheet.qrShown
                spacing: 8
                Layout.fillWidth: true
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 168
                    implicitHeight: 168
                    radius: 10
                    color: Theme.overlayForeground
                    border.width: Theme.outlineWidth
                    border.color: Theme.separator
                    Image {
                        anchors.centerIn: parent
                        width: 152; height: 152
                        visible: sheet.qrState === "waiting"
                        smooth: false
                        sourceSize.width: 152; sourceSize.height: 152
                        source: visible ? MigrationSheetState.qrImageSource(sheet.qr.qrPayload) : ""
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: sheet.qrState !== "waiting" && sheet.qrState !== "failed"
                        running: visible
                        implicitWidth: 24; implicitHeight: 24
                    }
                }
                Label {
                    objectName: "qrStatus"
                    Layout.alignment: Qt.AlignHCenter
                    text: sheet.qrState === "preparing" ? "Preparing your code…"
                        : sheet.qrState === "waiting" ? "Open Mivo on your iPhone, tap the scanner in Settings, and point it at this code."
                        : sheet.qrState === "authorizing" ? "Signing you in…" : "That did not work"
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.secondaryLabel
                    Layout.fillWidth: true
                }
                Label {
                    visible: sheet.qrState === "failed"
                    text: sheet.qr ? sheet.qr.failureMessage : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.systemRed
                    Layout.fillWidth: true
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 10
                    Button {
                        objectName: "qrCancel"
                        text: "Cancel"
                        onClicked: {
                            sheet.qr.cancel();
                            MigrationSheetState.endQRSignIn();
                        }
                    }
                    Button {
                        visible: sheet.qrState === "failed"
                        text: "Try again"
                        onClicked: if (MigrationSheetState.beginQRSignIn()) sheet.qr.start()
                    }
                }
            }
            RowLayout {
                visible: MigrationSheetState.isSigningIn
                spacing: 6
                BusyIndicator { running: parent.visible; implicitWidth: 16; implicitHeight: 16 }
                Label { text: "Signing in…"; font.pixelSize: 11; color: Theme.secondaryLabel }
                Button {
                    objectName: "signInCancel"
                    text: "Cancel"
                    onClicked: MigrationSheetState.cancelSignIn()
                }
            }
            Label {
                objectName: "signInError"
                visible: text !== ""
                text: MigrationSheetState.signInErrorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.systemRed
                Layout.fillWidth: true
            }
        }

        // The migration.
        ColumnLayout {
            objectName: "migrationContent"
            visible: MigrationSheetState.unavailableReason === "" && !MigrationSheetState.needsCloudSignIn
            spacing: 16
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                Repeater {
                    model: [
                        { symbol: "checkmark.circle", tone: Theme.label,
                          text: "Bookmarks, media, Day Dumps, notes, picks, plans, canvases, and collections are copied." },
                        { symbol: "minus.circle", tone: Theme.secondaryLabel,
                          text: "Feedback and the cloud integrations (Spotify, TMDB, Books, Places) stay with Mivo Cloud." },
                        { symbol: "arrow.uturn.backward.circle", tone: Theme.secondaryLabel,
                          text: "Nothing is deleted on either side. Running again only copies what is still missing." }
                    ]
                    delegate: RowLayout {
                        id: moveLine
                        required property var modelData
                        spacing: 6
                        Layout.fillWidth: true
                        MivoSymbol {
                            name: moveLine.modelData.symbol
                            size: 11
                            color: moveLine.modelData.tone
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            text: moveLine.modelData.text
                            wrapMode: Text.Wrap
                            font.pixelSize: 11
                            color: moveLine.modelData.tone
                            Layout.fillWidth: true
                        }
                    }
                }
            }
            MivoHairline { Layout.fillWidth: true }

            Rectangle {
                objectName: "surveyCard"
                visible: MigrationSheetState.showSurveyCard
                Layout.fillWidth: true
                implicitHeight: surveyColumn.implicitHeight + 20
                radius: 8
                color: Theme.controlBackground
                ColumnLayout {
                    id: surveyColumn
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 4
                    Label {
                        objectName: "surveySummary"
                        text: LibraryMigrator.surveySummary + " will be copied."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.label
                        Layout.fillWidth: true
                    }
                    Label {
                        text: MigrationSheetState.noDeletionLine
                        font.pixelSize: 11
                        color: Theme.secondaryLabel
                    }
                }
            }

            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Repeater {
                    model: LibraryMigrator.progressModel
                    delegate: RowLayout {
                        id: progressRow
                        required property string family
                        required property string label
                        required property real value
                        required property bool finished
                        required property bool hasTotal
                        required property string stateWord
                        required property string countText
                        objectName: "progressRow_" + family
                        spacing: 6
                        Layout.fillWidth: true
                        Label {
                            text: progressRow.label
                            font.pixelSize: 12
                            color: Theme.label
                            elide: Text.ElideRight
                            Layout.preferredWidth: 200
                        }
                        ProgressBar {
                            visible: progressRow.hasTotal
                            value: progressRow.value
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "countText_" + progressRow.family
                            visible: progressRow.hasTotal
                            text: progressRow.countText
                            font.family: Theme.mono.family
                            font.pixelSize: 11
                            color: Theme.secondaryLabel
                            horizontalAlignment: Text.AlignRight
                            // As wide as its text: a longer count takes width from the bar
                            // instead of running over it.
                            Layout.preferredWidth: Math.max(150, implicitWidth)
                        }
                        Label {
                            objectName: "stateWord_" + progressRow.family
                            visible: !progressRow.hasTotal
                            text: progressRow.stateWord
                            font.pixelSize: 11
                            color: Theme.secondaryLabel
                            Layout.fillWidth: true
                        }
                        MivoSymbol {
                            visible: progressRow.finished
                            name: "checkmark.circle.fill"
                            color: Theme.systemGreen
                        }
                    }
                }
                Label {
                    objectName: "currentItem"
                    visible: LibraryMigrator.busy && LibraryMigrator.currentItem !== ""
                    text: LibraryMigrator.currentItem
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: 11
                    color: Theme.secondaryLabel
                    Layout.fillWidth: true
                }
            }

            ColumnLayout {
                objectName: "checkResults"
                visible: LibraryMigrator.hasVerification
                spacing: 4
                Layout.fillWidth: true
                Label {
                    objectName: "checkHeading"
                    text: LibraryMigrator.everythingArrived ? "Everything arrived." : "Some items did not arrive."
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: LibraryMigrator.everythingArrived ? Theme.systemGreen : Theme.systemRed
                }
                Repeater {
                    model: LibraryMigrator.checkRows
                    delegate: RowLayout {
                        id: checkRow
                        required property var modelData
                        spacing: 6
                        Label {
                            text: checkRow.modelData.text
                            font.family: Theme.mono.family
                            font.pixelSize: 11
                            color: Theme.secondaryLabel
                        }
                        Label {
                            visible: checkRow.modelData.missing !== ""
                            text: checkRow.modelData.missing
                            font.family: Theme.mono.family
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: Theme.systemRed
                        }
                    }
                }
                Repeater {
                    model: LibraryMigrator.notices
                    delegate: Label {
                        required property string modelData
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 11
                        color: Theme.systemOrange
                        Layout.fillWidth: true
                    }
                }
                Label {
                    visible: !LibraryMigrator.everythingArrived
                    text: "Run again to copy what is still missing — nothing is duplicated."
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.secondaryLabel
                    Layout.fillWidth: true
                }
            }

            ColumnLayout {
                objectName: "errorList"
                visible: LibraryMigrator.errorRows.length > 0
                spacing: 4
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: LibraryMigrator.errorCountLine
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.systemRed
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        text: "Retry these"
                        enabled: !LibraryMigrator.busy
                        font.pixelSize: 11
                        onClicked: MigrationSheetState.retryFailed()
                    }
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(90, errorColumn.implicitHeight)
                    clip: true
                    ColumnLayout {
                        id: errorColumn
                        width: parent.width
                        spacing: 2
                        Repeater {
                            model: LibraryMigrator.errorRows
                            delegate: Label {
                                required property string modelData
                                text: modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: 10
                                color: Theme.secondaryLabel
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            BusyIndicator {
                visible: MigrationSheetState.statusBusy
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            Label {
                objectName: "statusLine"
                text: MigrationSheetState.statusText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.toneColor(MigrationSheetState.statusTone)
                Layout.fillWidth: true
            }
            Button {
                objectName: "cancelButton"
                visible: LibraryMigrator.busy
                text: "Cancel"
                onClicked: MigrationSheetState.cancel()
            }
            Button {
                objectName: "closeButton"
                visible: !LibraryMigrator.busy
                text: "Close"
                onClicked: sheet.done()
            }
            Button {
                objectName: "primaryButton"
                visible: MigrationSheetState.primaryButton !== ""
                text: MigrationSheetState.primaryButton
                highlighted: true
                onClicked: MigrationSheetState.primaryAction()
            }
        }
    }
}
