// The popover's capture section: the destination, the drop zone (links and files, text, image
// data), "Attach" and the voice-memo button, and the status row with the capture's progress or
// result. Everything goes to the `TrayPopover` singleton, which hands it to the capture service.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Capture

ColumnLayout {
    id: section
    spacing: 12
    readonly property string destination: TrayPopover.destinationTitle
    property bool dropTargeted: false

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        ColumnLayout {
            spacing: 2
            Text { text: "Add to Mivo"; font: Theme.font(13, Font.DemiBold); color: Theme.label }
            Text { text: "Drop here, or attach files"; font: Theme.font(10); color: Theme.secondaryLabel }
        }
        Item { Layout.fillWidth: true }
        Row {
            spacing: 4
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "bookmark"; size: 11; color: Theme.label }
            Text { anchors.verticalCenter: parent.verticalCenter; text: section.destination; font: Theme.font(11, Font.Medium); color: Theme.label }
        }
    }

    Rectangle {
        id: zone
        objectName: "menuBarDropZone"
        Layout.fillWidth: true
        Layout.preferredHeight: 82
        radius: 8
        color: section.dropTargeted ? Theme.withAlpha(Theme.systemBlue, 0.08) : Theme.controlBackground
        Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
        border.width: 1
        border.color: section.dropTargeted ? Theme.systemBlue : Theme.grid
        Accessible.role: Accessible.StaticText
        Accessible.name: "Add to " + section.destination + " drop area"
        Accessible.description: "Drop an item to save it to " + section.destination + "."
        Column {
            anchors.centerIn: parent
            spacing: 6
            MivoSymbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: section.dropTargeted ? "arrow.down.doc.fill" : "arrow.down.doc"; size: 18
                color: section.dropTargeted ? Theme.systemBlue : Theme.secondaryLabel
            }
            Text {
                objectName: "menuBarDropTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: section.dropTargeted ? "Drop into " + section.destination : "Drop files, images, or links"
                font: Theme.font(12, Font.Medium); color: Theme.label
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Links and files · up to 25 MB"
                font: Theme.font(10); color: Theme.secondaryLabel
            }
        }
        DropArea {
            id: dropArea
            objectName: "menuBarDropArea"
            anchors.fill: parent
            // Only a drag that carries links or files highlights the zone.
            onEntered: (drag) => section.dropTargeted = drag.hasUrls
            onExited: section.dropTargeted = false
            onDropped: (drop) => {
                section.dropTargeted = false
                let taken = false
                if (drop.hasUrls) taken = TrayPopover.dropURLs(drop.urls)
                else if (drop.formats.indexOf("image/png") >= 0) taken = TrayPopover.dropImage(drop.getDataAsArrayBuffer("image/png"))
                else if (drop.formats.indexOf("image/tiff") >= 0) taken = TrayPopover.dropImage(drop.getDataAsArrayBuffer("image/tiff"))
                else if (drop.hasText) taken = TrayPopover.dropTexts([drop.text])
                if (taken) drop.accept(Qt.CopyAction)
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        MenuBarButton {
            objectName: "menuBarAttach"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "Attach"; symbol: "paperclip"
            tip: "Choose files to add to " + section.destination + "."
            enabled: !TrayPopover.isSaving && !TrayPopover.isRecording
            onClicked: TrayPopover.attach()
        }
        MenuBarButton {
            objectName: "menuBarVoiceMemo"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            prominent: TrayPopover.voiceMemosAvailable
            tabular: TrayPopover.isRecording
            tint: TrayPopover.isRecording ? Theme.systemRed : Theme.systemBlue
            text: TrayPopover.isRecording ? TrayPopover.recordingTime : "Voice memo"
            symbol: TrayPopover.isRecording ? "stop.fill" : "mic"
            tip: !TrayPopover.voiceMemosAvailable ? "Voice memos are not available on this computer yet."
                 : TrayPopover.isRecording ? "Stop and save this voice memo to " + section.destination + "."
                 : "Record a voice memo for " + section.destination + "."
            enabled: TrayPopover.voiceMemosAvailable && !TrayPopover.isSaving
            onClicked: TrayPopover.toggleVoiceMemo()
        }
    }

    RowLayout {
        objectName: "menuBarStatusRow"
        Layout.fillWidth: true
        spacing: 7
        visible: TrayPopover.statusKind !== "none"
        BusyIndicator {
            visible: TrayPopover.statusKind === "progress"
            running: visible
            Layout.preferredWidth: 14; Layout.preferredHeight: 14
        }
        MivoSymbol {
            visible: TrayPopover.statusKind === "error" || TrayPopover.statusKind === "success"
            name: TrayPopover.statusKind === "error" ? "exclamationmark.circle.fill" : "checkmark.circle.fill"
            size: 11
            color: TrayPopover.statusKind === "error" ? Theme.systemRed : Theme.systemGreen
        }
        Text {
            objectName: "menuBarStatusText"
            Layout.fillWidth: true
            text: TrayPopover.statusText
            font: Theme.font(11); color: Theme.secondaryLabel
            wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
        }
    }
}
