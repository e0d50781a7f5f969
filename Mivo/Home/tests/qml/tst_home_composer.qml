import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Mivo.Home

Item {
    id: root
    width: 900
    height: 300

    Component { id: composerComponent; HomeActionComposer { width: 700; canSubmit: text.trim() !== "" } }
    SignalSpy { id: submitSpy; signalName: "submit" }

    TestCase {
        name: "HomeComposer"
        when: windowShown

        function make() {
            const composer = createTemporaryObject(composerComponent, root)
            submitSpy.clear()
            submitSpy.target = composer
            return composer
        }

        function test_dictationFollowsTypedText() {
            const composer = make()
            const field = findChild(composer, "homeComposerField")
            field.forceActiveFocus()
            keyClick("t"); keyClick("e"); keyClick("a")
            mouseClick(findChild(composer, "dictationButton"))
            tryVerify(() => composer.dictation.isListening)
            compare(findChild(composer, "dictationButton").Accessible.name, "Stop dictation")
            Seed.hear("for winter", false)
            compare(composer.text, "tea for winter")
            keyClick(Qt.Key_Backspace)
            Seed.hear("for winter evenings", false)
            compare(composer.text, "tea for winte evenings")
            // Sending ends the dictation before the page gets the question.
            keyClick(Qt.Key_Return)
            compare(submitSpy.count, 1)
            verify(!composer.dictation.isListening)
            verify(!Seed.speechRunning())
        }

        function test_blankQuestionIsNotSent() {
            const composer = make()
            findChild(composer, "homeComposerField").forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(submitSpy.count, 0)
        }
    }
}
