// The full-window Ask chat: a header with the title, "New chat" and the history button; the
// conversation (the welcome with suggestions while empty, else the messages) with the composer
// floating over its lower part; the chat history sheet. `prefillQuestion` is a question handed
// over by another surface (the window's pending question): the chat takes it (also one present
// when the screen opens) and then clears it in the window. A source save opens in the inspector.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Data
import Mivo.Ask

Rectangle {
    id: screen
    // The window's Ask place takes the handed-over question; the side pane (AskMivoPane) does not.
    property bool takesHandedOverQuestion: true
    readonly property string prefillQuestion: takesHandedOverQuestion ? WindowNavigation.pendingAskQuestion : ""
    readonly property alias chat: chat
    color: Theme.textBackground

    AskChatViewModel {
        id: chat
        services: Ask
        onInputFocusCleared: composer.clearFocus()
    }

    function takePrefill() {
        // The window clears its question after this change has been handled.
        if (chat.takePrefill(screen.prefillQuestion)) prefillTakenLater.start()
    }
    Timer { id: prefillTakenLater; interval: 0; onTriggered: WindowNavigation.clearPendingAskQuestion() }
    onPrefillQuestionChanged: takePrefill()
    Component.onCompleted: takePrefill()

    Item {
        id: header
        width: parent.width
        height: 22 + title.implicitHeight + 14
        Text {
            id: title
            x: 24; y: 22
            text: "Ask Mivo"
            font: Theme.font(26, Font.Bold)
            color: Theme.label
            Accessible.role: Accessible.Heading
        }
        Row {
            anchors.right: parent.right; anchors.rightMargin: 24
            anchors.verticalCenter: title.verticalCenter
            spacing: 14
            Item {
                objectName: "newChatButton"
                width: newRow.implicitWidth + 16; height: 24
                Accessible.role: Accessible.Button
                Accessible.name: "New chat"
                Rectangle { anchors.fill: parent; radius: 5; color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth }
                Row {
                    id: newRow
                    anchors.centerIn: parent
                    spacing: 4
                    MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 11; color: Theme.label }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "New chat"; font: Theme.font(11, Font.Medium); color: Theme.label }
                }
                AskButtonArea { tip: "Start a new chat"; onClicked: chat.newChat() }
            }
            Item {
                objectName: "historyButton"
                width: 28; height: 28
                Accessible.role: Accessible.Button
                Accessible.name: "Show chat history"
                MivoSymbol { anchors.centerIn: parent; name: "clock.arrow.circlepath"; size: 11; color: Theme.secondaryLabel }
                AskButtonArea { tip: "Show chat history"; onClicked: chat.showChatHistory() }
            }
        }
    }

    Item {
        id: body
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width

        // The empty chat: the welcome and the suggestions, fading in together.
        Item {
            anchors.fill: parent
            visible: chat.messages.count === 0
            onVisibleChanged: if (visible) welcomeTimer.restart()
            Component.onCompleted: welcomeTimer.restart()
            Timer { id: welcomeTimer; interval: 50; onTriggered: chat.markWelcomeAppeared() }
            Column {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -70
                width: Math.min(680, parent.width - 80)
                spacing: 0
                opacity: chat.welcomeAppeared ? 1 : 0
                Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
                Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Ask across your workspace"; font: Theme.font(20, Font.DemiBold); color: Theme.label }
                Item { width: 1; height: 4 }
                Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Ask across bookmarks, notes, and saved resources."; font: Theme.font(12); color: Theme.secondaryLabel; wrapMode: Text.Wrap }
                Item { width: 1; height: 16 }
                MivoSectionLabel { title: "Suggestions" }
                Item { width: 1; height: 8 }
                Repeater {
                    model: [
                        { text: "What did I save recently?", subtitle: "Recent saves", icon: "shippingbox", owner: chat },
                        { text: "Write a plan", subtitle: "Use saved links", icon: "wand.and.stars", owner: chat },
                        { text: "Analyze recipes", subtitle: "Ingredients & methods", icon: "doc.text.magnifyingglass", owner: chat },
                        { text: "Create a task tracker", subtitle: "Turn saves into tasks", icon: "checkmark.circle", owner: chat }
                    ]
                    delegate: SuggestionCard {
                        required property var modelData
                        text: modelData.text
                        subtitle: modelData.subtitle
                        icon: modelData.icon
                        onAction: modelData.owner.askSuggestion(modelData.text)
                    }
                }
            }
        }

        AskMessageList {
            id: list
            objectName: "messageList"
            anchors.fill: parent
            visible: chat.messages.count > 0
            model: chat.messages
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            topMargin: 12
            bottomMargin: 140
            chat: screen.chat
            onSelectBookmark: (id) => WindowNavigation.openSaveInInspector(id)
            delegate: AskMessageRow {
                id: messageRow
                readonly property AskMessageList list: ListView.view as AskMessageList
                chat: list?.chat ?? null
                width: list?.columnWidth ?? 0
                x: list ? (list.width - list.columnWidth) / 2 : 0
                onSelectBookmark: (id) => messageRow.list?.selectBookmark(id)
            }
            add: Transition {
                enabled: !Theme.reduceMotion
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.OutQuad }
            }
            onCountChanged: scrollLater.start()
            Connections { target: chat; function onThinkingChanged() { scrollLater.start() } }
            Timer { id: scrollLater; interval: 0; onTriggered: list.scrollToBottom() }
            function scrollToBottom() { positionViewAtEnd() }
        }

        MivoChatComposer {
            id: composer
            anchors.bottom: parent.bottom; anchors.bottomMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(780, parent.width - 72)
            placeholder: chat.placeholder
            canSubmit: chat.canSubmit
            isAsking: chat.isThinking
            onTextChanged: chat.question = text
            onSubmit: chat.send()
            Connections { target: chat; function onQuestionChanged() { if (composer.text !== chat.question) composer.text = chat.question } }
        }
    }

    Popup {
        id: historySheet
        objectName: "historySheet"
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        width: Math.max(420, Math.min(520, screen.width - 40))
        height: Math.max(480, Math.min(560, screen.height - 40))
        visible: chat.showSessionPicker
        onClosed: chat.showSessionPicker = false
        contentItem: SessionPickerSheet {
            sessions: chat.sessions
            isLoading: chat.isLoadingSessions
            emptyTitle: chat.sessionsEmptyTitle
            emptyMessage: chat.sessionsEmptyMessage
            emptySymbol: chat.sessionsEmptySymbol
            unavailable: chat.sessionsUnavailable
            onSelect: (index) => { chat.selectSession(index); chat.showSessionPicker = false }
            onNewSession: { chat.newChat(); chat.showSessionPicker = false }
            onDismiss: chat.showSessionPicker = false
        }
    }
}
