// The tray popover's content, 340 wide and as tall as its face: the capture face (header,
// capture, voice commands, background AI access, footer) while the library can be used, the
// sign-in face otherwise.
import QtQuick
import QtQuick.Layouts
import Mivo.Design
import Mivo.Capture

Rectangle {
    id: view
    implicitWidth: 340
    implicitHeight: TrayPopover.signedIn ? signedInFace.implicitHeight : signedOutFace.implicitHeight + 48
    color: Theme.textBackground

    ColumnLayout {
        id: signedInFace
        objectName: "menuBarSignedIn"
        visible: TrayPopover.signedIn
        width: parent.width
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.leftMargin: 16; Layout.rightMargin: 16
            spacing: 10
            DoviroWordmark { markSize: 16; textSize: 14; glow: false }
            Item { Layout.fillWidth: true }
            Rectangle {
                visible: TrayPopover.aiAccessAvailable
                implicitWidth: pill.implicitWidth + 16; implicitHeight: 22; radius: 11
                color: Theme.unemphasizedSelectedTextBackground
                Accessible.name: "Desktop AI " + pillText.text
                Row {
                    id: pill
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        objectName: "menuBarStatusDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6; height: 6; radius: 3
                        color: TrayPopover.aiHealthKind === "ready" ? Theme.systemGreen
                             : TrayPopover.aiHealthKind === "unavailable" ? Theme.systemRed
                             : TrayPopover.aiHealthKind === "checking" ? Theme.systemOrange : Theme.secondaryLabel
                        Accessible.ignored: true
                    }
                    Text {
                        id: pillText
                        text: TrayPopover.aiAccessEnabled ? TrayPopover.aiHealthText : "Background off"
                        font: Theme.font(10.5, Font.Medium); color: Theme.secondaryLabel
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }
        MenuBarCaptureSection {
            Layout.fillWidth: true
            Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.topMargin: 14; Layout.bottomMargin: 14
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }
        MenuBarVoiceSection {
            Layout.fillWidth: true
            Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.topMargin: 10; Layout.bottomMargin: 10
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }
        MenuBarAIAccessSection {
            Layout.fillWidth: true
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }
        MenuBarFooter {
            Layout.fillWidth: true
            Layout.preferredHeight: 42
            Layout.leftMargin: 16; Layout.rightMargin: 16
        }
    }

    MenuBarSignedOut {
        id: signedOutFace
        objectName: "menuBarSignedOut"
        visible: !TrayPopover.signedIn
        x: 24; y: 24
        width: parent.width - 48
    }
}
