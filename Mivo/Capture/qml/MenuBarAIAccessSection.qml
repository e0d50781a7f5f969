// The popover's background AI access section: a header row that opens the detail rows (the
// provider with its health, the command-line agent while that is the provider, and the paired
// phone's connection) beside the switch that lets the paired phone use this computer's AI
// provider; or a line saying that this computer has no background AI access yet.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Capture

ColumnLayout {
    id: section
    spacing: 0

    function healthColor(kind) {
        return kind === "ready" ? Theme.systemGreen : kind === "unavailable" ? Theme.systemRed
             : kind === "checking" ? Theme.systemOrange : Theme.secondaryLabel
    }
    function phoneColor(state) {
        return state === "connected" ? Theme.systemGreen : state === "failed" ? Theme.systemRed
             : state === "connecting" || state === "waitingForPeer" ? Theme.systemOrange : Theme.secondaryLabel
    }
    readonly property bool expanded: TrayPopover.aiAccessAvailable && TrayPopover.aiAccessExpanded

    RowLayout {
        Layout.fillWidth: true
        // Taller when the subtitle wraps: a status is never cut.
        Layout.preferredHeight: Math.max(54, disclosure.implicitContentHeight + 20)
        Layout.leftMargin: 16; Layout.rightMargin: 16
        spacing: 0
        AbstractButton {
            id: disclosure
            objectName: "menuBarAIAccessDisclosure"
            Layout.fillWidth: true
            Layout.fillHeight: true
            enabled: TrayPopover.aiAccessAvailable
            Accessible.name: "Desktop AI access"
            Accessible.description: section.expanded ? "Expanded" : "Collapsed"
            onClicked: TrayPopover.aiAccessExpanded = !TrayPopover.aiAccessExpanded
            contentItem: RowLayout {
                spacing: 8
                MivoSymbol {
                    objectName: "menuBarAIAccessChevron"
                    visible: TrayPopover.aiAccessAvailable
                    name: "chevron.right"; size: 9; weight: Font.DemiBold; color: Theme.tertiaryLabel
                    rotation: section.expanded ? 90 : 0
                    Behavior on rotation { NumberAnimation { duration: MivoMotion.disclosure; easing.type: Easing.OutCubic } }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { text: "Desktop AI access"; font: Theme.font(13, Font.DemiBold); color: Theme.label }
                    Text {
                        objectName: "menuBarAIAccessSubtitle"
                        Layout.fillWidth: true
                        text: TrayPopover.aiAccessAvailable ? TrayPopover.aiSubtitle : "Not available on this computer yet."
                        font: Theme.font(10); color: Theme.secondaryLabel
                        wrapMode: Text.Wrap
                    }
                }
            }
            background: Item {}
        }
        Item { Layout.preferredWidth: 8 }
        SettingsSwitch {
            id: accessSwitch
            hoverEnabled: true  // for its help, whatever the platform's hover effects
            objectName: "menuBarAIAccessSwitch"
            visible: TrayPopover.aiAccessAvailable
            checked: TrayPopover.aiAccessEnabled
            onToggled: TrayPopover.aiAccessEnabled = checked
            Accessible.name: "Desktop AI access"
            MivoToolTip { text: "Allow the paired iPhone to use this computer's selected AI provider."; active: accessSwitch.hovered }
        }
    }

    Rectangle {
        visible: section.expanded
        Layout.fillWidth: true
        Layout.leftMargin: 40
        implicitHeight: 1
        color: Theme.separator
    }

    RowLayout {
        objectName: "menuBarAIProviderRow"
        visible: section.expanded
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(48, providerTexts.implicitHeight + 16)
        Layout.leftMargin: 16; Layout.rightMargin: 16
        spacing: 8
        MivoSymbol {
            Layout.preferredWidth: 18
            name: TrayPopover.aiProviderSymbol; size: 11; color: Theme.secondaryLabel
        }
        ColumnLayout {
            id: providerTexts
            Layout.fillWidth: true
            spacing: 2
            Text { text: "Provider"; font: Theme.font(11, Font.Medium); color: Theme.label }
            RowLayout {
                Layout.fillWidth: true
                spacing: 5
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 4
                    implicitWidth: 5; implicitHeight: 5; radius: 2.5
                    color: section.healthColor(TrayPopover.aiHealthKind)
                    Accessible.ignored: true
                }
                Text {
                    objectName: "menuBarAIProviderHealth"
                    Layout.fillWidth: true
                    text: TrayPopover.aiHealthDetail
                    font: Theme.font(10); color: Theme.secondaryLabel
                    wrapMode: Text.Wrap
                }
            }
        }
        Item { Layout.preferredWidth: 6 }
        ComboBox {
            id: providerPicker
            hoverEnabled: true  // for its help, whatever the platform's hover effects
            objectName: "menuBarAIProviderPicker"
            Layout.preferredWidth: 126
            implicitHeight: 22
            font: Theme.font(11)
            readonly property var providers: ["lmStudio", "selectedCLI", "onDevice"]
            model: ["LM Studio", "Selected CLI", "On-device"]
            currentIndex: providers.indexOf(TrayPopover.aiProvider)
            onActivated: index => TrayPopover.aiProvider = providers[index]
            Accessible.name: "Provider"
            MivoToolTip { text: "Choose the provider used by background Desktop AI access."; blocked: providerPicker.popup.visible; active: providerPicker.hovered }
        }
        AbstractButton {
            id: refreshButton
            hoverEnabled: true  // for its help, whatever the platform's hover effects
            objectName: "menuBarAIRefresh"
            implicitWidth: 22; implicitHeight: 22
            Accessible.name: "Refresh AI connection status"
            onClicked: TrayPopover.refreshAIAccess()
            MivoToolTip { text: "Refresh connection status"; active: refreshButton.hovered }
            contentItem: MivoSymbol { name: "arrow.clockwise"; size: 10.5; color: Theme.secondaryLabel }
            background: Item {}
        }
    }

    RowLayout {
        objectName: "menuBarAIAgentRow"
        visible: section.expanded && TrayPopover.aiProvider === "selectedCLI"
        Layout.fillWidth: true
        Layout.preferredHeight: 38
        Layout.leftMargin: 16; Layout.rightMargin: 16
        spacing: 8
        MivoSymbol { Layout.preferredWidth: 18; name: "terminal"; size: 11; color: Theme.secondaryLabel }
        Text { text: "CLI"; font: Theme.font(11, Font.Medium); color: Theme.label }
        Item { Layout.fillWidth: true }
        ComboBox {
            id: agentPicker
            hoverEnabled: true  // for its help, whatever the platform's hover effects
            objectName: "menuBarAIAgentPicker"
            Layout.preferredWidth: 142
            implicitHeight: 22
            font: Theme.font(11)
            textRole: "name"
            model: TrayPopover.aiAgents
            currentIndex: {
                const agents = TrayPopover.aiAgents
                for (let i = 0; i < agents.length; ++i)
                    if (agents[i].id === TrayPopover.aiAgent) return i
                return -1
            }
            onActivated: index => TrayPopover.aiAgent = TrayPopover.aiAgents[index].id
            Accessible.name: "CLI"
            MivoToolTip { text: "Choose the local command-line agent used for Desktop AI access."; blocked: agentPicker.popup.visible; active: agentPicker.hovered }
        }
    }

    RowLayout {
        objectName: "menuBarAIPhoneRow"
        visible: section.expanded
        Layout.fillWidth: true
        Layout.preferredHeight: 38
        Layout.leftMargin: 16; Layout.rightMargin: 16
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: "iPhone, " + phoneText.text
        MivoSymbol { Layout.preferredWidth: 18; name: TrayPopover.aiPhoneSymbol; size: 11; color: Theme.secondaryLabel }
        Text { text: "iPhone"; font: Theme.font(11, Font.Medium); color: Theme.label; Accessible.ignored: true }
        Item { Layout.fillWidth: true }
        Rectangle {
            implicitWidth: 5; implicitHeight: 5; radius: 2.5
            color: section.phoneColor(TrayPopover.aiPhoneState)
            Accessible.ignored: true
        }
        Text {
            id: phoneText
            objectName: "menuBarAIPhoneStatus"
            text: TrayPopover.aiPhoneText
            font: Theme.font(10); color: Theme.secondaryLabel
            maximumLineCount: 1
            Accessible.ignored: true
        }
    }
}
