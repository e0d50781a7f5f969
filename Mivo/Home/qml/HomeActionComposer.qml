// The home page's floating question field: a text field growing from one to four lines, the
// engine menu and the send button, on the search glass. Return (and Ctrl+Return) sends when the
// question is more than white space; the page clears and routes it.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Ask

MivoSearchGlass {
    id: composer
    property alias text: field.text
    property bool canSubmit: false
    signal submit()
    function send() { if (composer.canSubmit) composer.submit() }
    radius: 22
    implicitHeight: Math.max(92, field.height + 16 + 12 + 28 + 12)
    Accessible.role: Accessible.Grouping
    Accessible.name: "Ask Mivo"

    ScrollView {
        id: scroller
        x: 18; y: 16
        width: parent.width - 36
        height: Math.min(Math.max(field.implicitHeight, fieldMetrics.height), 4 * fieldMetrics.height + 2)
        TextArea {
            id: field
            objectName: "homeComposerField"
            placeholderText: "Ask Mivo about your saves\u2026"
            placeholderTextColor: Theme.tertiaryLabel
            font: Theme.font(13)
            color: Theme.label
            wrapMode: TextArea.Wrap
            padding: 0
            background: null
            Accessible.name: "Ask Mivo about your saves"
            Keys.onPressed: (event) => {
                if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
                if (event.modifiers & Qt.ShiftModifier) return
                event.accepted = true
                composer.send()
            }
        }
    }
    FontMetrics { id: fieldMetrics; font: field.font }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        height: 28
        spacing: 10
        ComposerAgentMenu { anchors.verticalCenter: parent.verticalCenter }
        Rectangle {
            objectName: "homeSendButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 28; height: 28; radius: 14
            color: composer.canSubmit ? Theme.accent : Theme.quaternaryLabel
            Accessible.role: Accessible.Button
            Accessible.name: "Ask Mivo"
            MivoSymbol { anchors.centerIn: parent; name: "arrow.up"; size: 12; weight: Font.Bold; color: Theme.onAccent }
            AskButtonArea { enabled: composer.canSubmit; tip: "Ask Mivo (Ctrl+Return)"; onClicked: composer.send() }
        }
    }
    Shortcut { sequence: "Ctrl+Return"; enabled: field.activeFocus; onActivated: composer.send() }
}
