// The home page's conversation: the header ("Ask Mivo", "New", the sources toggle), the message
// bubbles (or three suggested prompts), the composer floating at the bottom over a fade, and the
// panel of the saves the answers referred to. The host owns the conversation: it hands in
// `messages` (maps with id, role "user" or "assistant", text, isLoading, isError, sources,
// chips, and for an answer whose text streams its Markdown rows as `lines`, which follow the
// text without a new map) and `isAsking`, and gets the prompt through `promptText`,
// `submitRequested` and `newRequested`. A source row asks to open its save; "Copy" asks the host
// to copy the message.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Bookmarks
import Mivo.Ask

Rectangle {
    id: surface
    property var messages: []
    property string promptText
    property bool isAsking: false
    property bool isSourcesVisible: false
    readonly property var referencedSources: Ask.referencedSources(messages)
    signal submitRequested()
    signal newRequested()
    signal copyRequested(string id)
    signal openBookmark(string id)
    color: Theme.textBackground

    function submitText(text) {
        surface.promptText = text
        surface.submitRequested()
    }

    Item {
        id: header
        width: parent.width
        height: 22 + titleText.implicitHeight + 14
        Text { id: titleText; x: 24; y: 22; text: "Ask Mivo"; font: Theme.font(26, Font.Bold); color: Theme.label }
        Row {
            anchors.right: parent.right; anchors.rightMargin: 24
            anchors.verticalCenter: titleText.verticalCenter
            spacing: 14
            Item {
                objectName: "homeNewButton"
                width: newRow.implicitWidth + 16; height: 24
                Accessible.role: Accessible.Button
                Accessible.name: "New"
                Rectangle { anchors.fill: parent; radius: 5; color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth }
                Row { id: newRow; anchors.centerIn: parent; spacing: 4
                    MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 11; color: Theme.label }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "New"; font: Theme.font(11, Font.Medium); color: Theme.label } }
                AskButtonArea { tip: "New conversation"; onClicked: surface.newRequested() }
            }
            Item {
                objectName: "sourcesToggle"
                visible: surface.referencedSources.length > 0
                width: toggleRow.implicitWidth + 8; height: 24
                Accessible.role: Accessible.Button
                Accessible.name: surface.isSourcesVisible ? "Hide sources" : "Show sources"
                Row { id: toggleRow; anchors.centerIn: parent; spacing: 4
                    Text { anchors.verticalCenter: parent.verticalCenter; text: Theme.countText(surface.referencedSources.length); font: Theme.font(11, Font.Medium); color: Theme.label }
                    MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "sidebar.trailing"; size: 11; color: Theme.label } }
                AskButtonArea { tip: surface.isSourcesVisible ? "Hide sources" : "Show sources"; onClicked: surface.isSourcesVisible = !surface.isSourcesVisible }
            }
        }
    }

    Item {
        id: body
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        readonly property bool panelShown: surface.isSourcesVisible && surface.referencedSources.length > 0

        Item {
            id: column
            width: parent.width - (body.panelShown ? panel.width : 0)
            height: parent.height

            AskConversationList {
                id: conversation
                anchors.fill: parent
                clip: true
                spacing: 28
                topMargin: surface.messages.length === 0 ? 48 : 36
                bottomMargin: 132
                model: surface.messages
                onSubmitText: (text) => surface.submitText(text)
                onCopyRequested: (id) => surface.copyRequested(id)
                header: Column {
                    id: intro
                    readonly property AskConversationList list: ListView.view as AskConversationList
                    visible: (list?.count ?? 0) === 0
                    height: visible ? implicitHeight : 0
                    x: list ? (list.width - width) / 2 : 0
                    width: list ? Math.min(680, list.width - 80) : 0
                    spacing: 4
                    topPadding: 72 - 48
                    Text { text: "Ask anything about your saves"; font: Theme.font(20, Font.DemiBold); color: Theme.label }
                    Text { width: parent.width; text: "Your saved context stays available as you continue the conversation."; font: Theme.font(12); color: Theme.secondaryLabel; wrapMode: Text.Wrap }
                    Item { width: 1; height: 12 }
                    Rectangle { width: parent.width; height: Theme.outlineWidth; color: Theme.separator }
                    Item { width: 1; height: 4 }
                    Repeater {
                        model: [
                            { text: "What have I saved recently?", icon: "clock", owner: intro },
                            { text: "Find recurring ideas in my saves", icon: "square.stack.3d.up", owner: intro },
                            { text: "Turn my research into a plan", icon: "checklist", owner: intro }
                        ]
                        delegate: Item {
                            id: prompt
                            required property var modelData
                            required property int index
                            objectName: "homePrompt_" + index
                            width: parent.width; height: 36
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.text
                            Row { x: 4; anchors.verticalCenter: parent.verticalCenter; spacing: 8
                                MivoSymbol { width: 16; anchors.verticalCenter: parent.verticalCenter; name: prompt.modelData.icon; size: 11; color: Theme.tertiaryLabel }
                                Text { anchors.verticalCenter: parent.verticalCenter; text: prompt.modelData.text; font: Theme.font(12); color: Theme.label } }
                            MivoSymbol { anchors.right: parent.right; anchors.rightMargin: 4; anchors.verticalCenter: parent.verticalCenter; name: "arrow.up.right"; size: 8; weight: Font.DemiBold; color: Theme.tertiaryLabel }
                            AskButtonArea { onClicked: prompt.modelData.owner.list?.submitText(prompt.modelData.text) }
                        }
                    }
                }
                delegate: Item {
                    id: bubble
                    required property var modelData
                    property bool copiedResponse: false
                    readonly property bool isUser: modelData.role === "user"
                    readonly property AskConversationList list: ListView.view as AskConversationList
                    x: list ? (list.width - list.columnWidth) / 2 : 0
                    width: list?.columnWidth ?? 0
                    height: isUser ? userBubble.height : assistant.height
                    Rectangle {
                        id: userBubble
                        visible: bubble.isUser
                        anchors.right: parent.right
                        width: Math.min(userText.implicitWidth, Math.min(540, bubble.width - 96) - 16) + 16
                        height: userText.height + 8
                        radius: 4
                        color: Theme.unemphasizedSelectedContentBackground
                        border.color: Theme.separator; border.width: Theme.outlineWidth
                        Text { id: userText; x: 8; y: 4; width: Math.min(implicitWidth, Math.min(540, bubble.width - 96) - 16)
                            text: bubble.isUser ? bubble.modelData.text : ""; font: Theme.font(13); color: Theme.label
                            wrapMode: Text.Wrap; lineHeight: 1.1; textFormat: Text.PlainText }
                    }
                    Column {
                        id: assistant
                        visible: !bubble.isUser
                        width: Math.min(700, bubble.width - 96)
                        spacing: 12
                        Row {
                            visible: bubble.modelData.isLoading === true
                            spacing: 8
                            BusyIndicator { width: 16; height: 16; running: parent.visible }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: "Searching your saves..."; font: Theme.font(12); color: Theme.secondaryLabel }
                        }
                        MivoStateRow {
                            visible: !bubble.modelData.isLoading && bubble.modelData.isError === true
                            x: -16; width: parent.width + 32
                            title: "Mivo couldn\u2019t answer"; message: bubble.modelData.text || ""
                            icon: "exclamationmark.triangle.fill"; tone: StatusTone.Error
                        }
                        MarkdownBody {
                            visible: !bubble.modelData.isLoading && !bubble.modelData.isError
                            width: parent.width
                            topPadding: 2; bottomPadding: 2
                            lines: visible ? (bubble.modelData.lines ?? Ask.markdownLines(bubble.modelData.text || "")) : []
                        }
                        FlowLayout {
                            visible: (bubble.modelData.chips || []).length > 0
                            width: parent.width
                            height: implicitHeight
                            spacing: 4
                            Repeater {
                                model: (bubble.modelData.chips || []).slice(0, 5).map(chip => ({ value: chip, owner: bubble.list }))
                                delegate: Rectangle {
                                    id: followUp
                                    required property var modelData
                                    readonly property string label: modelData.value.label
                                    implicitWidth: chipLabel.implicitWidth + 16; implicitHeight: 24; radius: 4
                                    color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth
                                    Accessible.role: Accessible.Button
                                    Accessible.name: label
                                    Text { id: chipLabel; anchors.centerIn: parent; text: followUp.label; font: Theme.font(11, Font.Medium); color: Theme.label; textFormat: Text.PlainText }
                                    AskButtonArea { onClicked: followUp.modelData.owner?.submitText(followUp.label) }
                                }
                            }
                        }
                        Row {
                            visible: !bubble.modelData.isLoading && !bubble.modelData.isError && (bubble.modelData.text || "") !== ""
                            spacing: 12
                            Item {
                                width: copyRow.implicitWidth; height: copyRow.implicitHeight
                                Accessible.role: Accessible.Button
                                Accessible.name: bubble.copiedResponse ? "Copied" : "Copy"
                                Row { id: copyRow; spacing: 4
                                    MivoSymbol { name: bubble.copiedResponse ? "checkmark" : "doc.on.doc"; size: 11; color: Theme.secondaryLabel }
                                    Text { text: bubble.copiedResponse ? "Copied" : "Copy"; font: Theme.font(11); color: Theme.secondaryLabel } }
                                Timer { id: copiedReset; interval: 1200; onTriggered: bubble.copiedResponse = false }
                                AskButtonArea { tip: "Copy response"; onClicked: { bubble.list?.copyRequested(bubble.modelData.id); bubble.copiedResponse = true; copiedReset.restart() } }
                            }
                            Row {
                                visible: (bubble.modelData.sources || []).length > 0
                                spacing: 4
                                MivoSymbol { name: "bookmark"; size: 11; color: Theme.tertiaryLabel }
                                Text { text: Ask.sourceCountText((bubble.modelData.sources || []).length); font: Theme.font(11); color: Theme.tertiaryLabel }
                            }
                        }
                    }
                }
                footer: Item { width: 1; height: 1 }
                onCountChanged: scrollLater.start()
                Timer { id: scrollLater; interval: 0; onTriggered: conversation.positionViewAtEnd() }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width; height: 124
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.withAlpha(Theme.textBackground, 0) }
                    GradientStop { position: 0.5; color: Theme.withAlpha(Theme.textBackground, 0.94) }
                    GradientStop { position: 1; color: Theme.textBackground }
                }
            }
            MivoChatComposer {
                id: composer
                anchors.bottom: parent.bottom; anchors.bottomMargin: 12
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(780, parent.width - 72)
                placeholder: "Do anything with your saves\u2026"
                text: surface.promptText
                canSubmit: Ask.canSubmit(surface.promptText)
                isAsking: surface.isAsking
                onTextChanged: surface.promptText = text
                onSubmit: surface.submitRequested()
            }
        }

        Rectangle {
            id: panel
            visible: body.panelShown
            anchors.right: parent.right
            width: 276; height: parent.height
            color: Theme.textBackground
            Rectangle { width: Theme.outlineWidth; height: parent.height; color: Theme.separator }
            Item {
                id: panelHeader
                width: parent.width; height: 48
                Row { x: 12; anchors.verticalCenter: parent.verticalCenter; spacing: 6
                    Text { text: "Sources"; font: Theme.font(13, Font.DemiBold); color: Theme.label }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: Theme.countText(surface.referencedSources.length); font: Theme.font(9, Font.Medium, true); color: Theme.tertiaryLabel } }
                Item { anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; width: 24; height: 24
                    Accessible.role: Accessible.Button; Accessible.name: "Hide sources"
                    MivoSymbol { anchors.centerIn: parent; name: "xmark"; size: 10; weight: Font.DemiBold; color: Theme.secondaryLabel }
                    AskButtonArea { tip: "Hide sources"; onClicked: surface.isSourcesVisible = false } }
                MivoHairline { edge: "bottom" }
            }
            AskSourceList {
                anchors.top: panelHeader.bottom; anchors.bottom: parent.bottom
                anchors.left: parent.left; anchors.right: parent.right; anchors.margins: 12
                clip: true
                spacing: 0
                model: surface.referencedSources
                onOpenBookmark: (id) => surface.openBookmark(id)
                header: Column {
                    width: ListView.view.width
                    spacing: 12
                    bottomPadding: 4
                    Item { width: parent.width; height: 34
                        Row { x: 4; anchors.verticalCenter: parent.verticalCenter; spacing: 4
                            MivoSymbol { width: 18; name: "tray.full"; size: 11; color: Theme.tertiaryLabel }
                            Text { text: "All saves"; font: Theme.font(12, Font.Medium); color: Theme.label } }
                        Text { anchors.right: parent.right; anchors.rightMargin: 4; anchors.verticalCenter: parent.verticalCenter; text: Theme.countText(Ask.saveCount) + " available"; font: Theme.font(10); color: Theme.tertiaryLabel }
                        MivoHairline { edge: "bottom" } }
                    MivoSectionLabel { title: "Referenced saves" }
                }
                delegate: Item {
                    id: sourceRow
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    height: Math.max(42, texts.implicitHeight + 8)
                    Accessible.role: Accessible.Button
                    Accessible.name: "Open " + modelData.title
                    Rectangle {
                        id: thumb
                        x: 4; anchors.verticalCenter: parent.verticalCenter
                        width: 28; height: 28; radius: 4; clip: true
                        color: Theme.unemphasizedSelectedTextBackground
                        readonly property bool hasImage: (sourceRow.modelData.thumbnailMediaObjectId || sourceRow.modelData.thumbnailUrl || "") !== ""
                        MivoSymbol { anchors.centerIn: parent; visible: !thumb.hasImage; name: "bookmark"; size: 11; color: Theme.tertiaryLabel }
                        V2BookmarkVariantImage { anchors.fill: parent; visible: thumb.hasImage; mediaObjectId: sourceRow.modelData.thumbnailMediaObjectId || ""; fallbackURL: sourceRow.modelData.thumbnailUrl || ""; radius: 4 }
                    }
                    Column {
                        id: texts
                        anchors.left: thumb.right; anchors.leftMargin: 4; anchors.right: arrow.left; anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { width: parent.width; text: sourceRow.modelData.title; font: Theme.font(11, Font.Medium); color: Theme.label; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight; textFormat: Text.PlainText }
                        Text { width: parent.width; text: (sourceRow.modelData.category || "") !== "" ? sourceRow.modelData.category : "Saved item"; font: Theme.font(10); color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
                    }
                    MivoSymbol { id: arrow; anchors.right: parent.right; anchors.rightMargin: 4; anchors.verticalCenter: parent.verticalCenter; name: "arrow.up.right"; size: 9; weight: Font.DemiBold; color: Theme.tertiaryLabel }
                    Rectangle { visible: sourceRow.index < sourceRow.ListView.view.count - 1; x: 34; width: parent.width - 34; height: Theme.outlineWidth; anchors.bottom: parent.bottom; color: Theme.separator }
                    AskButtonArea { tip: "Open " + sourceRow.modelData.title; onClicked: (sourceRow.ListView.view as AskSourceList)?.openBookmark(sourceRow.modelData.id) }
                }
            }
        }
    }
}
