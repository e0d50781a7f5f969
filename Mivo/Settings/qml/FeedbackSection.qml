// The Feedback section: a form for a new request or bug report, the community list with votes,
// and the support links.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Settings

SettingsScrollPage {
    id: page
    readonly property FeedbackBoard board: SettingsPage.feedback

    component Editor: ColumnLayout {
        id: editor
        property alias title: editorTitle.text
        property string prompt
        property alias text: area.text
        property real minHeight: 92
        signal edited(string text)
        Layout.fillWidth: true
        spacing: 6
        Label { id: editorTitle; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.label }
        TextArea {
            id: area
            Layout.fillWidth: true
            Layout.minimumHeight: editor.minHeight
            font.pixelSize: 11
            wrapMode: TextEdit.Wrap
            placeholderText: editor.prompt
            placeholderTextColor: Theme.tertiaryLabel
            background: Rectangle {
                radius: 6
                color: Theme.withAlpha(Theme.unemphasizedSelectedTextBackground, 0.55)
                border.width: Theme.outlineWidth
                border.color: Theme.separator
            }
            onTextChanged: if (activeFocus) editor.edited(text)
        }
    }

    SettingsSubTabs {
        id: tabs
        sectionTitle: "Feedback"
        titles: ["New feedback", "Community feedback", "Support"]

        Rectangle {
            visible: tabs.chosen === "New feedback"
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            radius: 10
            color: Theme.controlBackground
            ColumnLayout {
                id: header
                x: 16; y: 16
                width: parent.width - 32
                spacing: 8
                Row {
                    spacing: 6
                    MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "bubble.left.and.bubble.right"; size: 15; color: Theme.label }
                    Label { text: "Help shape Mivo"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.label }
                }
                Label {
                    Layout.fillWidth: true
                    text: "Share a feature request, improvement, or bug report. You can also see what other people have requested and vote for the ideas that matter to you."
                    font.pixelSize: 11
                    color: Theme.secondaryLabel
                    wrapMode: Text.Wrap
                }
            }
        }
        SettingsGroup {
            visible: tabs.chosen === "New feedback"
            title: "New feedback"
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                spacing: 12
                RowLayout {
                    spacing: 0
                    Button {
                        objectName: "boardRequests"
                        text: "Requests"; checkable: true; checked: !page.board.bugBoard
                        onClicked: page.board.bugBoard = false
                    }
                    Button {
                        objectName: "boardBugs"
                        text: "Report a Bug"; checkable: true; checked: page.board.bugBoard
                        onClicked: page.board.bugBoard = true
                    }
                }
                RowLayout {
                    spacing: 8
                    Label { text: "Type"; font.pixelSize: 11; color: Theme.label }
                    ComboBox {
                        objectName: "feedbackKind"
                        implicitWidth: 160
                        readonly property var kinds: ["idea", "improvement", "bug"]
                        model: ["Idea", "Improvement", "Bug"]
                        currentIndex: kinds.indexOf(page.board.kind)
                        onActivated: (index) => page.board.kind = kinds[index]
                    }
                }
                TextField {
                    objectName: "feedbackTitle"
                    Layout.fillWidth: true
                    placeholderText: "Short title"
                    font.pixelSize: 11
                    text: page.board.title
                    onTextEdited: page.board.title = text
                }
                Editor {
                    objectName: "feedbackDetail"
                    title: page.board.bugBoard ? "What happened?" : "Tell us more"
                    prompt: page.board.bugBoard ? "Describe the problem and where you saw it." : "Describe the request and how it would help."
                    text: page.board.detail
                    onEdited: (value) => page.board.detail = value
                }
                ColumnLayout {
                    visible: page.board.bugBoard
                    Layout.fillWidth: true
                    spacing: 8
                    MivoHairline { Layout.fillWidth: true; edge: "top" }
                    TextField {
                        Layout.fillWidth: true; font.pixelSize: 11
                        placeholderText: "Feature area (optional)"
                        text: page.board.area
                        onTextEdited: page.board.area = text
                    }
                    TextArea {
                        Layout.fillWidth: true; font.pixelSize: 11; wrapMode: TextEdit.Wrap
                        Layout.maximumHeight: 64
                        placeholderText: "Steps to reproduce (optional)"
                        text: page.board.steps
                        onTextChanged: if (activeFocus) page.board.steps = text
                    }
                    TextArea {
                        Layout.fillWidth: true; font.pixelSize: 11; wrapMode: TextEdit.Wrap
                        Layout.maximumHeight: 64
                        placeholderText: "Expected result (optional)"
                        text: page.board.expected
                        onTextChanged: if (activeFocus) page.board.expected = text
                    }
                    TextArea {
                        Layout.fillWidth: true; font.pixelSize: 11; wrapMode: TextEdit.Wrap
                        Layout.maximumHeight: 64
                        placeholderText: "Actual result (optional)"
                        text: page.board.actual
                        onTextChanged: if (activeFocus) page.board.actual = text
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Row {
                        visible: page.board.message !== ""
                        spacing: 4
                        MivoSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: page.board.messageIsError ? "exclamationmark.circle.fill" : "checkmark.circle.fill"
                            size: 10.5
                            color: page.board.messageIsError ? Theme.systemRed : Theme.systemGreen
                        }
                        Label {
                            objectName: "feedbackMessage"
                            text: page.board.message
                            font.pixelSize: 11
                            maximumLineCount: 2
                            color: page.board.messageIsError ? Theme.systemRed : Theme.systemGreen
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "submitFeedback"
                        implicitWidth: 72
                        highlighted: true
                        opacity: enabled ? 1 : 0.45
                        enabled: page.board.canSubmit && !page.board.isSubmitting
                        text: page.board.isSubmitting ? "" : "Submit"
                        BusyIndicator { anchors.centerIn: parent; width: 16; height: 16; running: page.board.isSubmitting; visible: running }
                        onClicked: page.board.submit()
                    }
                }
            }
        }
        SettingsGroup {
            visible: tabs.chosen === "Community feedback"
            title: "Community feedback"
            RowLayout {
                visible: page.board.isLoading && !page.board.hasRequests
                Layout.fillWidth: true
                Layout.margins: 14
                spacing: 10
                BusyIndicator { implicitWidth: 16; implicitHeight: 16; running: parent.visible }
                Label { text: "Loading requests…"; font.pixelSize: 11; color: Theme.secondaryLabel }
            }
            Repeater {
                model: page.board.requests
                delegate: SettingsValueRow {
                    id: requestRow
                    required property string requestId
                    required property string requestTitle
                    required property string statusLabel
                    required property int statusTone
                    required property string commentCount
                    required property string voteCount
                    required property bool hasVoted
                    readonly property color toneColor: Theme.toneColor(statusTone)
                    objectName: "request:" + requestId
                    title: requestTitle
                    detail: commentCount + (commentCount === "1" ? " comment" : " comments")
                    Row {
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        spacing: 4
                        MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "circle.fill"; size: 8; color: requestRow.toneColor }
                        Label { text: requestRow.statusLabel; font.pixelSize: 10; color: requestRow.toneColor }
                    }
                    Button {
                        id: voteButton
                        hoverEnabled: true  // for its help, whatever the platform's hover effects
                        objectName: "vote"
                        implicitWidth: Math.max(42, implicitContentWidth + 16)
                        enabled: SettingsPage.feedback.signedIn
                        text: (requestRow.hasVoted ? "▲ " : "△ ") + requestRow.voteCount
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        palette.buttonText: requestRow.hasVoted ? Theme.accent : Theme.label
                        MivoToolTip { text: SettingsPage.feedback.signedIn ? "Vote for this request" : "Sign in to vote"; active: voteButton.hovered }
                        onClicked: SettingsPage.feedback.voteFor(requestRow.requestId)
                    }
                }
            }
            SettingsValueRow {
                objectName: "feedbackEmpty"
                visible: !page.board.isLoading && !page.board.hasRequests && !page.board.emptyIsFailure
                title: page.board.emptyTitle
                detail: page.board.emptyMessage
                Button { objectName: "retryFeedback"; text: "Retry"; onClicked: page.board.reload() }
            }
            MivoStateRow {
                objectName: "feedbackUnavailable"
                visible: !page.board.isLoading && !page.board.hasRequests && page.board.emptyIsFailure
                Layout.fillWidth: true
                title: page.board.emptyTitle
                message: page.board.emptyMessage
                icon: "exclamationmark.triangle"
                tone: StatusTone.Warning
                Button { objectName: "retryFeedbackLoad"; text: "Retry"; onClicked: page.board.reload() }
            }
        }
        SettingsGroup {
            visible: tabs.chosen !== "New feedback" && tabs.chosen !== "Community feedback"
            title: "Support"
            SettingsLinkRow { title: "Rate Mivo"; value: "Mivo website"; url: SettingsPage.about.website }
            SettingsLinkRow { title: "Privacy"; value: "Privacy Policy"; url: SettingsPage.about.privacyPolicy }
            SettingsLinkRow { title: "Terms"; value: "Terms of Service"; url: SettingsPage.about.terms }
        }
    }
}
