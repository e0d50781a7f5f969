// The home page: the header (title, greeting and date, the number of saves), a strip of the newest
// saves' cards, the "Recent Saves" table of the newest saves and the floating composer; while its
// saves are not listed yet, neither a count nor the empty state (nothing is known to be empty); or, once a local engine answers a
// question, the home chat filling the page. A question for the Mivo engine goes to the Ask chat.
import QtQuick
import Mivo.Design
import Mivo.Ask
import Mivo.Bookmarks
import Mivo.Home
import Mivo.SelfHost

Rectangle {
    id: page
    readonly property alias feed: feed
    color: Theme.textBackground

    HomeFeedViewModel { id: feed; services: Home }
    Component.onCompleted: feed.appear()
    // The chat surface writes its prompt itself, so the page's prompt is handed to it on changes.
    Connections {
        target: feed
        function onPromptChanged() {
            const chat = chatLoader.chat
            if (chat && chat.promptText !== feed.prompt) chat.promptText = feed.prompt
        }
    }
    Connections {
        target: Application
        function onStateChanged() { if (Application.state === Qt.ApplicationActive) feed.applicationActivated() }
    }

    // The chat is made when a local engine first answers here, and kept.
    Loader {
        id: chatLoader
        readonly property HomeChatSurfaceView chat: item as HomeChatSurfaceView
        anchors.fill: parent
        active: feed.chatMode || item !== null
        visible: feed.chatMode
        sourceComponent: HomeChatSurfaceView { objectName: "homeChat" }
        onLoaded: chat.promptText = feed.prompt
    }
    Binding { target: chatLoader.chat; property: "messages"; value: feed.messages; when: chatLoader.chat !== null }
    Binding { target: chatLoader.chat; property: "isAsking"; value: feed.isRunning; when: chatLoader.chat !== null }
    Connections {
        target: chatLoader.chat
        function onPromptTextChanged() { feed.prompt = chatLoader.chat.promptText }
        function onSubmitRequested() { feed.submit() }
        function onNewRequested() { feed.startNewChat() }
        function onOpenBookmark(id: string) { feed.openBookmark(id) }
        function onCopyRequested(id: string) { feed.copyResponse(id) }
    }

    Item {
        objectName: "homeDashboard"
        anchors.fill: parent
        visible: !feed.chatMode

        // The list ends above the floating composer: the box covers no row, however the page is
        // scrolled.
        Flickable {
            id: scroller
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: composer.top
            anchors.bottomMargin: 12
            contentHeight: column.height + 24 + 24
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Column {
                id: column
                y: 24
                width: Math.min(1040, scroller.width - 48)
                x: (scroller.width - width) / 2
                spacing: 24
                Item {
                    width: parent.width
                    height: titles.height
                    Column {
                        id: titles
                        spacing: 4
                        Text { text: "Home"; font: Theme.font(27, Font.DemiBold); color: Theme.label; Accessible.role: Accessible.Heading }
                        Text { objectName: "homeSubtitle"; text: feed.subtitle; font: Theme.font(12); color: Theme.secondaryLabel }
                    }
                    Text {
                        objectName: "homeSaveCount"
                        anchors.right: parent.right
                        y: 4
                        text: feed.saveCountText
                        font: Theme.font(11)
                        color: Theme.tertiaryLabel
                    }
                }
                // A library server that could not start says why and what to do, above the saves
                // it would have listed.
                MivoStateRow {
                    objectName: "homeServerProblem"
                    visible: SelfHostServer.failed
                    width: parent.width
                    title: "Your library\u2019s server is not running"
                    message: SelfHostServer.statusText
                    icon: "exclamationmark.triangle.fill"
                    tone: StatusTone.Warning
                }
                BookmarkCardStrip {
                    id: cardStrip
                    objectName: "homeCards"
                    visible: feed.cards.length > 0
                    width: parent.width
                    height: implicitHeight
                    sideMargin: 0
                    model: feed.cards
                    delegate: BookmarkCard {
                        required property var modelData
                        save: modelData
                    }
                    onCardTapped: (entry) => feed.openBookmark(entry.id)
                }
                DocumentHomeSection {
                    width: parent.width
                    title: "Recent Saves"
                    RecentSavesTable {
                        visible: feed.recentSaves.length > 0
                        width: parent.width
                        rows: feed.recentSaves
                        onOpen: (id) => feed.openBookmark(id)
                    }
                    // The saves are being read: the table's place, kept empty.
                    Item {
                        objectName: "recentSavesAwaited"
                        visible: feed.recentSaves.length === 0 && feed.isAwaitingSaves
                        width: parent.width
                        height: 240
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Loading recent saves"
                    }
                    Item {
                        objectName: "noRecentSaves"
                        visible: feed.recentSaves.length === 0 && !feed.isAwaitingSaves
                        width: parent.width
                        height: 240
                        Accessible.role: Accessible.StaticText
                        Accessible.name: feed.recentEmptyTitle + ". " + feed.recentEmptyMessage
                        Column {
                            anchors.centerIn: parent
                            width: Math.min(parent.width - 48, 520)
                            spacing: 6
                            MivoSymbol {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: feed.recentEmptyIsFailure ? "exclamationmark.triangle" : "tray"
                                size: 28
                                color: feed.recentEmptyIsFailure ? Theme.systemOrange : Theme.tertiaryLabel
                            }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: feed.recentEmptyTitle; font: Theme.font(15, Font.DemiBold); color: Theme.label }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                textFormat: Text.PlainText
                                text: feed.recentEmptyMessage
                                font: Theme.font(12)
                                color: Theme.secondaryLabel
                            }
                        }
                    }
                }
            }
        }

        HomeActionComposer {
            id: composer
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(900, parent.width - 48)
            text: feed.prompt
            canSubmit: feed.canSubmit
            onTextChanged: feed.prompt = text
            onSubmit: feed.submit()
        }
    }
}
