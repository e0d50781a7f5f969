// The Integrations section: linking Spotify and Apple Music, the default service while both are
// linked, what plays saved songs, and in self-host mode the browser extension's key.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.SelfHost
import Mivo.Settings

SettingsScrollPage {
    id: page
    readonly property IntegrationsSettings music: SettingsPage.integrations

    // The outcome of the last link, unlink or default change.
    component StatusLine: Rectangle {
        id: line
        readonly property bool failed: SettingsPage.integrations.statusIsError
        readonly property color tone: failed ? Theme.systemRed : Theme.systemGreen
        visible: SettingsPage.integrations.statusMessage !== ""
        Layout.fillWidth: true
        implicitHeight: Math.max(38, statusRow.implicitHeight + 16)
        radius: 7
        color: Theme.withAlpha(tone, 0.08)
        RowLayout {
            id: statusRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 6
            MivoSymbol {
                name: line.failed ? "exclamationmark.circle.fill" : "checkmark.circle.fill"
                size: 11
                color: line.tone
            }
            Label {
                objectName: "musicStatus"
                Layout.fillWidth: true
                text: SettingsPage.integrations.statusMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                font.weight: Font.Medium
                color: line.tone
            }
        }
    }

    SettingsSubTabs {
        id: tabs
        sectionTitle: "Integrations"
        titles: page.music.groupTitles

        SettingsGroup {
            visible: tabs.chosen === "Music Services"
            title: "Music Services"
            Repeater {
                model: page.music.providerRows
                delegate: Item {
                    id: providerRow
                    required property var modelData
                    readonly property color brand: modelData.provider === "spotify" ? Theme.spotifyBrand
                                                                                    : Theme.appleMusicBrand
                    objectName: "musicProvider:" + modelData.provider
                    Layout.fillWidth: true
                    implicitHeight: Math.max(60, providerLine.implicitHeight + 24)
                    RowLayout {
                        id: providerLine
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        Rectangle {
                            Layout.preferredWidth: 36
                            Layout.preferredHeight: 36
                            radius: 6
                            color: Theme.withAlpha(providerRow.brand, 0.12)
                            MivoSymbol {
                                anchors.centerIn: parent
                                name: "music.note"
                                size: 15
                                weight: Font.DemiBold
                                color: providerRow.brand
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            Label {
                                text: providerRow.modelData.name
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: Theme.label
                            }
                            Label {
                                objectName: "musicSubtitle:" + providerRow.modelData.provider
                                Layout.fillWidth: true
                                text: providerRow.modelData.subtitle
                                font.pixelSize: 11
                                color: Theme.secondaryLabel
                                wrapMode: Text.Wrap
                            }
                        }
                        BusyIndicator {
                            visible: providerRow.modelData.connecting
                            running: visible
                            Layout.preferredWidth: 72
                            Layout.preferredHeight: 20
                        }
                        Row {
                            visible: !providerRow.modelData.connecting
                            spacing: 8
                            MivoSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: providerRow.modelData.isDefault
                                name: "checkmark.circle.fill"
                                size: 14
                                color: Theme.systemGreen
                            }
                            Button {
                                visible: providerRow.modelData.available
                                objectName: "musicLink:" + providerRow.modelData.provider
                                text: providerRow.modelData.linked ? "Unlink" : "Link"
                                highlighted: !providerRow.modelData.linked
                                onClicked: SettingsPage.integrations.toggleMusicLink(providerRow.modelData.provider)
                            }
                        }
                    }
                    Rectangle {
                        x: 12
                        width: parent.width - 12
                        height: Theme.outlineWidth
                        anchors.bottom: parent.bottom
                        color: Theme.separator
                    }
                }
            }
        }
        StatusLine { visible: tabs.chosen === "Music Services" && SettingsPage.integrations.statusMessage !== "" }

        SettingsGroup {
            visible: tabs.chosen === "Default Provider"
            title: "Default Provider"
            Repeater {
                model: page.music.defaultRows
                delegate: Item {
                    id: defaultRow
                    required property var modelData
                    objectName: "defaultProvider:" + modelData.provider
                    Layout.fillWidth: true
                    implicitHeight: defaultValue.implicitHeight
                    SettingsValueRow {
                        id: defaultValue
                        width: parent.width
                        title: defaultRow.modelData.name
                        detail: defaultRow.modelData.detail
                        MivoSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: defaultRow.modelData.selected ? "checkmark.circle.fill" : "circle"
                            size: 14
                            color: defaultRow.modelData.selected ? Theme.systemGreen : Theme.tertiaryLabel
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: SettingsPage.integrations.setDefaultMusicProvider(defaultRow.modelData.provider)
                    }
                }
            }
        }

        SettingsGroup {
            visible: tabs.chosen !== "Music Services" && tabs.chosen !== "Default Provider"
                     && tabs.chosen !== "Browser"
            title: "Playback"
            SettingsValueRow {
                objectName: "savedSongs"
                title: "Saved Songs"
                detail: page.music.playbackSummary
                MivoSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: page.music.hasActiveProvider ? "checkmark.circle.fill" : "link"
                    size: 14
                    color: page.music.hasActiveProvider ? Theme.systemGreen : Theme.tertiaryLabel
                }
            }
        }
        StatusLine {
            visible: tabs.chosen !== "Music Services" && tabs.chosen !== "Default Provider"
                     && tabs.chosen !== "Browser" && SettingsPage.integrations.statusMessage !== ""
        }

        SelfHostBrowserTab {
            visible: tabs.chosen === "Browser"
        }
    }
}
