// The user's own note: the note card with Edit, "Add a note" without one, or the inline editor
// with Cancel and Save and, after a failed save, its error line.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Bookmarks

Column {
    id: root
    required property var model
    readonly property bool hasNote: model.page.hasNote === true
    width: parent ? parent.width : 600
    spacing: 12

    Rectangle { width: parent.width; height: Theme.outlineWidth; color: Theme.withAlpha(Theme.separator, 0.62) }
    Row {
        width: parent.width
        spacing: 8
        MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "note.text"; size: 11; weight: Font.DemiBold }
        Text { id: heading; anchors.verticalCenter: parent.verticalCenter; text: "User note"; font: Theme.font(13, Font.DemiBold); color: Theme.secondaryLabel; Accessible.role: Accessible.Heading }
        Item { width: parent.width - heading.width - editButton.width - 40; height: 1 }
        AbstractButton {
            id: editButton
            objectName: "editNote"
            visible: root.hasNote && !root.model.isEditingNote
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Text { text: qsTr("Edit"); font: Theme.font(11); color: Theme.accent }
            onClicked: root.model.startEditingNote()
        }
    }

    // Note card.
    Item {
        visible: !root.model.isEditingNote && root.hasNote
        width: parent.width
        height: noteText.implicitHeight + 32
        ChipBackground { radius: 8 }
        TextEdit {
            id: noteText
            objectName: "noteText"
            x: 16; y: 16
            width: parent.width - 32
            text: root.model.page.userNote || ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.font(13)
            color: Theme.label
            LongTextPainter {}
        }
    }

    // Add button.
    AbstractButton {
        objectName: "addNote"
        visible: !root.model.isEditingNote && !root.hasNote
        width: parent.width
        height: 42
        leftPadding: 18; rightPadding: 18
        contentItem: Row {
            spacing: 8
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 11; weight: Font.DemiBold; color: Theme.accent }
            Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Add a note"); font: Theme.font(12); color: Theme.secondaryLabel }
        }
        background: ChipBackground { radius: 21 }
        onClicked: root.model.startNewNote()
    }

    // Editor. Opened by "Add a note" or Edit, it takes the keys typed next.
    Item {
        visible: root.model.isEditingNote
        onVisibleChanged: if (visible) field.forceActiveFocus()
        width: parent.width
        height: editor.implicitHeight + 32
        ChipBackground { radius: 8 }
        Column {
            id: editor
            x: 16; y: 16
            width: parent.width - 32
            spacing: 10
            TextArea {
                id: field
                objectName: "noteField"
                width: parent.width
                placeholderText: qsTr("Write a note\u2026")
                text: root.model.noteText
                onTextChanged: if (text !== root.model.noteText) root.model.noteText = text
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font: Theme.font(13)
                color: Theme.label
                placeholderTextColor: Theme.tertiaryLabel
                padding: 12
                readonly property real lineHeight: fontMetrics.lineSpacing
                height: Math.min(Math.max(implicitHeight, lineHeight * 2 + 24), lineHeight * 10 + 24)
                FontMetrics { id: fontMetrics; font: field.font }
                background: Rectangle {
                    radius: 6
                    color: Theme.unemphasizedSelectedTextBackground
                    border.color: Theme.separator
                    border.width: Theme.outlineWidth
                }
            }
            Row {
                spacing: 8
                AbstractButton {
                    objectName: "cancelNote"
                    height: 26
                    leftPadding: 12; rightPadding: 12
                    contentItem: Text { text: qsTr("Cancel"); font: Theme.font(11); color: Theme.secondaryLabel; verticalAlignment: Text.AlignVCenter }
                    background: Rectangle { radius: 6; color: "transparent"; border.color: Theme.separator; border.width: Theme.outlineWidth }
                    onClicked: root.model.cancelNoteEditing()
                }
                DoviroButton {
                    objectName: "saveNote"
                    radius: 6
                    enabled: !root.model.isSavingNote
                    text: root.model.isSavingNote ? qsTr("Saving") : qsTr("Save")
                    font: Theme.font(11, Font.DemiBold)
                    topPadding: 5; bottomPadding: 5
                    Accessible.name: root.model.isSavingNote ? qsTr("Saving note") : qsTr("Save note")
                    onClicked: root.model.saveNote()
                }
                BusyIndicator { visible: root.model.isSavingNote; running: visible; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
            }
            Row {
                visible: root.model.noteSaveError
                spacing: 6
                Accessible.role: Accessible.AlertMessage
                Accessible.name: "Error: Couldn\u2019t save note. Check your connection and try again."
                MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.triangle"; size: 11; color: Theme.systemRed }
                Text { objectName: "noteError"; text: "Couldn\u2019t save. Check your connection and try again."; font: Theme.font(11); color: Theme.systemRed }
            }
        }
    }
}
