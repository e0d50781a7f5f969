// The "New Smart Collection" sheet: a name, rules that must all match, and the live count of
// matching saves. Create stores the collection; Cancel and the close button discard it. Says
// `done` when it is finished.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Library

Rectangle {
    id: sheet
    signal done()
    readonly property alias editor: smart
    implicitWidth: 520
    implicitHeight: 500
    width: 520
    height: 500
    color: Theme.textBackground

    SmartCollectionEditor {
        id: smart
        service: ResourceLibrary
    }
    function createCollection() { if (smart.create()) sheet.done() }

    Shortcut { sequence: "Ctrl+Return"; onActivated: sheet.createCollection() }
    Shortcut { sequence: "Ctrl+Escape"; onActivated: sheet.done() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        Item {
            Layout.fillWidth: true
            implicitHeight: 14 + 40 + 14
            RowLayout {
                anchors.fill: parent; anchors.leftMargin: 18; anchors.rightMargin: 18
                spacing: 10
                MivoSymbol { name: smart.icon; size: 15; color: Theme.secondaryLabel; Layout.preferredWidth: 24; Layout.preferredHeight: 24 }
                Column {
                    spacing: 2
                    Layout.fillWidth: true
                    Text { text: "New Smart Collection"; font: Theme.font(20, Font.Bold); color: Theme.label }
                    Text { text: "Items are added automatically when every rule matches."; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
                MivoSymbol {
                    objectName: "closeButton"
                    name: "xmark"; size: 10; color: Theme.tertiaryLabel
                    Layout.preferredWidth: 24; Layout.preferredHeight: 24
                    Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Close"
                    MouseArea { anchors.fill: parent; onClicked: sheet.done() }
                }
            }
            MivoHairline { edge: "bottom" }
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            Column {
                width: parent.width
                leftPadding: 18; rightPadding: 18

                // Name.
                Item {
                    width: parent.width - 36; height: 12 + 28 + 12
                    RowLayout {
                        anchors.fill: parent; spacing: 14
                        Text { text: "Name"; font: Theme.font(11, Font.Medium); color: Theme.tertiaryLabel; Layout.preferredWidth: 74 }
                        TextField {
                            objectName: "nameField"
                            Layout.fillWidth: true
                            placeholderText: "AI articles this month"
                            font: Theme.font(13)
                            text: smart.name
                            onTextEdited: smart.name = text
                            focus: true
                        }
                    }
                    MivoHairline { edge: "bottom" }
                }

                // Rules.
                Column {
                    width: parent.width - 36
                    Item {
                        width: parent.width; height: 12 + 14 + 12
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Rules"; font: Theme.font(11, Font.Medium); color: Theme.tertiaryLabel }
                        Text { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: "Match all"; font: Theme.font(11); color: Theme.tertiaryLabel }
                    }
                    RuleList {
                        objectName: "ruleRows"
                        width: parent.width
                        editor: smart
                        model: smart.rules
                        delegate: RuleRow {}
                    }
                    Item {
                        objectName: "addRuleButton"
                        width: parent.width; height: 11 + 16 + 11
                        Row {
                            anchors.verticalCenter: parent.verticalCenter; spacing: 6
                            MivoSymbol { name: "plus"; size: 11; color: Theme.secondaryLabel }
                            Text { text: "Add rule"; font: Theme.font(11); color: Theme.secondaryLabel }
                        }
                        Accessible.role: Accessible.Button; Accessible.name: "Add rule"
                        MouseArea { anchors.fill: parent; onClicked: smart.addRule() }
                        MivoHairline { edge: "bottom" }
                    }
                }

                // Preview.
                Item {
                    width: parent.width - 36; height: 13 + 16 + 13
                    Row {
                        anchors.verticalCenter: parent.verticalCenter; spacing: 9
                        MivoSymbol { name: "eye"; size: 11; color: Theme.tertiaryLabel }
                        Text { objectName: "previewCount"; text: smart.previewText; font: Theme.font(13, Font.Medium); color: Theme.secondaryLabel }
                    }
                    Text { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: "Preview updates automatically"; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
            }
        }

        // Footer.
        Item {
            Layout.fillWidth: true
            implicitHeight: 14 + 32 + 14
            MivoHairline { edge: "top" }
            Row {
                anchors.right: parent.right; anchors.rightMargin: 18; anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Button { objectName: "cancelButton"; text: "Cancel"; onClicked: sheet.done() }
                Button { objectName: "createButton"; text: "Create"; highlighted: true; enabled: smart.canCreate; opacity: enabled ? 1 : 0.45; onClicked: sheet.createCollection() }
            }
        }
    }
}
