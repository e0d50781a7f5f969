// The home page's floating question field: a text field growing from one to four lines, the
// engine menu, the dictation button and the send button, on the search glass. Return (and
// Ctrl+Return) sends when the question is more than white space, ending dictation first; the page
// clears and routes it. Dictated words follow the text typed before (or while) dictating.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Ask
import Mivo.Home

MivoSearchGlass {
    id: composer
    property alias text: field.text
    property bool canSubmit: false
    property bool applyingDictation: false
    readonly property alias dictation: dictation
    signal submit()
    function send() {
        if (!composer.canSubmit) return
        dictation.stop()
        composer.submit()
    }

    HomeComposerDictation {
        id: dictation
        services: Home
        onPromptReady: (prompt) => {
            composer.applyingDictation = true
            field.text = prompt
            composer.applyingDictation = false
            field.cursorPosition = field.length
            field.forceActiveFocus()
        }
    }
    Component.onDestruction: dictation.stop()
    radius: 22
    implicitHeight: Math.max(92, field.height + 16 + 12 + 28 + 12)
    Accessible.role: Accessible.Grouping
    Accessible.name: "Ask Mivo"

    ScrollView {
        id: scroller
        x: 18; y: 16
        width: parent.width - 36
        height: Math.min(Math.max(field.implicitHeight, fieldMetrics.height), 4 * fieldMetrics.height + 2)
        // The text wraps: no horizontal bar, which would lie over the field's lines and take their clicks.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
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
            onTextChanged: if (!composer.applyingDictation) dictation.edited(text)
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
            objectName: "dictationButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 28; height: 28; radius: 14
            color: Theme.withAlpha(Theme.controlBackground, 0.72)
            border.width: Theme.outlineWidth
            border.color: dictation.isListening ? Theme.withAlpha(Theme.systemRed, 0.45) : Theme.separator
            Accessible.role: Accessible.Button
            Accessible.name: dictation.isListening ? "Stop dictation" : "Start dictation"
            MivoSymbol {
                anchors.centerIn: parent
                name: dictation.isListening ? "stop.fill" : "mic"
                size: 12; weight: Font.DemiBold
                color: dictation.isListening ? Theme.systemRed : Theme.secondaryLabel
            }
            AskButtonArea {
                tip: dictation.errorMessage !== "" ? dictation.errorMessage : dictation.isListening ? "Stop dictation" : "Dictate a question"
                onClicked: dictation.toggle(field.text)
            }
        }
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
