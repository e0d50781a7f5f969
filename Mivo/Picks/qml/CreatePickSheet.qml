// The create-pick sheet (460 × 580): emoji preview and the sixteen quick picks, title and note,
// the Public switch (not with the self-host backend) and the Sealed switch, the failure text,
// then Cancel and "Create Pick" (Return). Escape and the close button close it like Cancel; a
// request keeps running when the sheet closes. `closed` asks the presenter to take it away.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Picks

MivoSurface {
    id: sheet
    signal closed()
    readonly property alias form: form
    // Read once per opening: the sheet is built afresh each time.
    readonly property bool showsPublic: !Picks.isSelfHosted()
    width: 460; height: 580
    implicitWidth: 460; implicitHeight: 580
    color: Theme.textBackground

    CreatePickForm {
        id: form
        service: Picks
        onCreated: sheet.closed()
    }
    Keys.onEscapePressed: sheet.closed()
    Keys.onReturnPressed: form.create()
    Keys.onEnterPressed: form.create()

    component OptionRow: Item {
        id: option
        property string title
        property string subtitle
        property alias checked: toggle.checked
        signal toggled(bool on)
        width: parent ? parent.width : 0
        height: optionTexts.implicitHeight + 20
        Column {
            id: optionTexts
            x: 14; anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 28 - toggle.width - 10
            spacing: 2
            Text { text: option.title; font: Theme.font(13, Font.Medium); color: Theme.label }
            Text { width: parent.width; text: option.subtitle; font: Theme.font(11); color: Theme.tertiaryLabel; wrapMode: Text.Wrap }
        }
        Switch {
            id: toggle
            objectName: "switch:" + option.title
            anchors.right: parent.right; anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            scale: 0.75
            Accessible.name: option.title
            onToggled: option.toggled(checked)
        }
    }
    component Hairline: Rectangle {
        property real inset: 0
        x: inset; width: (parent ? parent.width : 0) - inset; height: Theme.outlineWidth
        color: Theme.separator
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            Text { x: 18; y: 16; text: "New Pick"; font: Theme.font(17, Font.DemiBold); color: Theme.label }
            Rectangle {
                objectName: "closeButton"
                x: parent.width - 18 - width; y: 14
                width: 24; height: 24; radius: 12
                color: Theme.unemphasizedSelectedTextBackground
                Accessible.role: Accessible.Button; Accessible.name: "Close"
                MivoSymbol { anchors.centerIn: parent; name: "xmark"; size: 10; weight: Font.DemiBold; color: Theme.tertiaryLabel }
                TapHandler { onTapped: sheet.closed() }
            }
        }
        Hairline { Layout.fillWidth: true; Layout.preferredHeight: 0.5 }

        Flickable {
            id: formScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: formColumn.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            Column {
                id: formColumn
                width: formScroll.width
                spacing: 20
                topPadding: 18

                Rectangle {
                    objectName: "emojiPreview"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 76; height: 76; radius: 38
                    color: Theme.withAlpha(Theme.accent, 0.13)
                    border.color: Theme.withAlpha(Theme.accent, 0.2); border.width: 1
                    Text { anchors.centerIn: parent; text: form.emoji; font: Theme.font(44) }
                }

                Column {
                    width: parent.width
                    spacing: 8
                    Text { x: 18; text: "QUICK PICK"; font.family: Theme.monoSmall.family; font.pixelSize: 9; font.weight: Font.Bold; font.letterSpacing: 0.8; color: Theme.tertiaryLabel }
                    ListView {
                        id: chips
                        objectName: "emojiChips"
                        width: parent.width; height: 38
                        orientation: ListView.Horizontal
                        spacing: 8
                        leftMargin: 18; rightMargin: 18
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        highlightFollowsCurrentItem: false
                        model: Picks.suggestedEmojis
                        // No chip is chosen until one is clicked: the sheet starts with "✨".
                        currentIndex: Picks.emojiIndex(form.emoji)
                        onCurrentIndexChanged: if (currentIndex >= 0) form.emoji = Picks.suggestedEmojis[currentIndex]
                        delegate: Rectangle {
                            id: chip
                            required property string modelData
                            required property int index
                            readonly property bool chosen: ListView.isCurrentItem
                            objectName: "emojiChip:" + index
                            width: 38; height: 38; radius: 19
                            color: chosen ? Theme.withAlpha(Theme.accent, 0.13) : Theme.unemphasizedSelectedTextBackground
                            border.color: chosen ? Theme.withAlpha(Theme.accent, 0.85) : "transparent"
                            border.width: 1.5
                            Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData
                            Accessible.selected: chosen
                            Text { anchors.centerIn: parent; text: chip.modelData; font: Theme.font(22) }
                            TapHandler { onTapped: chip.ListView.view.currentIndex = chip.index }
                        }
                    }
                }

                MivoCard {
                    x: 18; width: parent.width - 36
                    height: titleRow.height + 0.5 + noteRow.height
                    Column {
                        width: parent.width
                        Item {
                            id: titleRow
                            width: parent.width; height: titleField.implicitHeight + 22
                            Text { x: 14; width: 40; anchors.baseline: titleField.baseline; text: "TITLE"; font.family: Theme.monoSmall.family; font.pixelSize: 9; font.weight: Font.Bold; font.letterSpacing: 0.6; color: Theme.tertiaryLabel }
                            TextField {
                                id: titleField
                                objectName: "titleField"
                                x: 64; width: parent.width - 78
                                anchors.verticalCenter: parent.verticalCenter
                                background: null; padding: 0
                                placeholderText: "e.g. Best sci-fi reads"
                                font: Theme.font(13)
                                color: Theme.label
                                focus: true
                                text: form.title
                                onTextChanged: if (text !== form.title) form.title = text
                                onAccepted: form.create()
                            }
                        }
                        Hairline { inset: 14 }
                        Item {
                            id: noteRow
                            width: parent.width
                            height: Math.min(Math.max(noteField.implicitHeight, 2 * 17), 5 * 17) + 22
                            Text { x: 14; y: 11 + 3; width: 40; text: "NOTE"; font.family: Theme.monoSmall.family; font.pixelSize: 9; font.weight: Font.Bold; font.letterSpacing: 0.6; color: Theme.tertiaryLabel }
                            TextArea {
                                id: noteField
                                objectName: "noteField"
                                x: 64; y: 11; width: parent.width - 78
                                height: parent.height - 22
                                background: null; padding: 0
                                placeholderText: "Description (optional)"
                                font: Theme.font(13)
                                color: Theme.label
                                wrapMode: TextEdit.Wrap
                                text: form.pickDescription
                                onTextChanged: if (text !== form.pickDescription) form.pickDescription = text
                            }
                        }
                    }
                }

                MivoCard {
                    x: 18; width: parent.width - 36
                    height: options.implicitHeight
                    Column {
                        id: options
                        width: parent.width
                        OptionRow {
                            objectName: "publicRow"
                            visible: sheet.showsPublic
                            title: "Public"
                            subtitle: "Show in Discover and shareable by link"
                            checked: form.isPublic
                            onToggled: (on) => form.isPublic = on
                        }
                        Hairline { inset: 14 }
                        OptionRow {
                            objectName: "sealedRow"
                            title: "Sealed"
                            subtitle: "Lock as a time capsule — no edits after sealing"
                            checked: form.isSealed
                            onToggled: (on) => form.isSealed = on
                        }
                    }
                }

                Text {
                    objectName: "createError"
                    visible: form.error !== ""
                    x: 18; width: parent.width - 36
                    text: form.error; font: Theme.font(11); color: Theme.systemRed; wrapMode: Text.Wrap
                }
                Item { width: 1; height: 8 }
            }
        }

        Hairline { Layout.fillWidth: true; Layout.preferredHeight: 0.5 }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14; Layout.rightMargin: 14
            Layout.topMargin: 10; Layout.bottomMargin: 10
            spacing: 8
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "cancelButton"
                implicitWidth: cancelText.implicitWidth + 24; implicitHeight: cancelText.implicitHeight + 14
                radius: height / 2
                color: Theme.unemphasizedSelectedTextBackground
                Accessible.role: Accessible.Button; Accessible.name: "Cancel"
                Text { id: cancelText; anchors.centerIn: parent; text: "Cancel"; font: Theme.font(12); color: Theme.secondaryLabel }
                TapHandler { onTapped: sheet.closed() }
            }
            Button {
                id: createButton
                objectName: "createButton"
                highlighted: true
                enabled: form.canCreate
                opacity: form.canCreate ? 1 : 0.45
                font: Theme.font(12)
                text: "Create Pick"
                icon.width: 0
                leftPadding: 12 + (form.isCreating ? 17 : glyph.implicitWidth + 5)
                onClicked: form.create()
                BusyIndicator {
                    visible: form.isCreating; running: visible
                    x: 10; anchors.verticalCenter: parent.verticalCenter
                    width: 12; height: 12
                }
                MivoSymbol {
                    id: glyph
                    visible: !form.isCreating
                    x: 12; anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark"; size: 10; weight: Font.Bold; color: Theme.onAccent
                }
            }
        }
    }
}
