// The Ingestion tab: the external media tools (yt-dlp with its update, ffmpeg, the transcripts
// and the speech model, each with its status line), the sign-ins the media ingestion uses for
// posts that need an account, the browser whose cookies yt-dlp may read instead, and a test with
// a link. Under a tool's row, a note says when the custom path set for it does not work. Showing the tab re-reads the tools and the sign-ins.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.SelfHost

SettingsGroup {
    id: tab
    title: "Ingestion"
    property bool confirmClearLogins: false

    Component.onCompleted: {
        ToolchainPort.refresh()
        IngestionPort.refresh()
    }

    SettingsValueRow {
        objectName: "ytdlpRow"
        title: "yt-dlp"
        detail: "Pulls the video, images and caption behind a saved link — Instagram, TikTok, YouTube, Reddit and more."
        SettingsStatusText { objectName: "ytdlpStatus"; text: ToolchainPort.ytdlpDescription }
    }
    SettingsNote {
        objectName: "ytdlpPathNotice"
        visible: ToolchainPort.ytdlpPathNotice.length > 0
        text: ToolchainPort.ytdlpPathNotice
        color: Theme.systemRed
    }
    SettingsActionRow {
        objectName: "updateYtdlpRow"
        title: "Update yt-dlp"
        detail: "Platforms change their players often. Updates land in Mivo's own folder, never in the app itself."
        buttonTitle: ToolchainPort.isUpdating ? "Updating…" : "Update"
        onTriggered: ToolchainPort.updateYtdlp()
    }
    SettingsNote {
        objectName: "updateMessage"
        visible: ToolchainPort.updateMessage.length > 0
        text: ToolchainPort.updateMessage
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 8
        Layout.bottomMargin: 8
    }

    SettingsValueRow {
        objectName: "signInSummaryRow"
        title: "Sign in for ingestion"
        detail: "Sign in inside Mivo and the login stays on this computer, in one file only yt-dlp reads — nothing is uploaded and no other browser is touched."
        SettingsStatusText { text: IngestionPort.summary }
    }
    Repeater {
        model: IngestionPort.rows
        SettingsValueRow {
            id: siteRow
            required property var modelData
            objectName: "signInRow-" + modelData.id
            title: modelData.name
            detail: modelData.status
            Button {
                objectName: "signIn-" + siteRow.modelData.id
                text: siteRow.modelData.status === "Not signed in" ? "Sign in…" : "Sign in again…"
                onClicked: IngestionPort.signIn(siteRow.modelData.id)
            }
        }
    }
    SettingsNote {
        objectName: "ingestionMessage"
        visible: IngestionPort.message.length > 0
        text: IngestionPort.message
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 8
        Layout.bottomMargin: 8
    }
    SettingsValueRow {
        objectName: "clearLoginsRow"
        title: "Clear saved logins"
        detail: "Deletes the cookie file and signs the sign-in window out of every platform."
        Button {
            objectName: "clearLogins"
            text: "Clear"
            palette.buttonText: Theme.systemRed
            onClicked: tab.confirmClearLogins = true
        }
    }
    MivoConfirmationDialog {
        objectName: "clearLoginsConfirmation"
        shown: tab.confirmClearLogins
        title: "Clear saved logins?"
        message: "Mivo forgets every platform login the sign-in window saved. Posts that need an account will not save until you sign in again."
        confirmText: "Clear Logins"
        destructive: true
        onConfirmed: {
            tab.confirmClearLogins = false
            IngestionPort.clearLogins()
        }
        onCancelled: tab.confirmClearLogins = false
    }
    SettingsValueRow {
        objectName: "cookieBrowserRow"
        title: "Advanced: use a browser's cookies instead"
        detail: "Only used when no Mivo login is saved. The desktop can block the keyring read a browser's cookie store needs — when it does, yt-dlp gets no cookies, raises no prompt, and every save reports “This post is private.”"
        ComboBox {
            objectName: "cookieBrowserPicker"
            Accessible.name: "Browser"
            implicitWidth: 150
            model: ToolchainPort.cookieBrowsers
            textRole: "label"
            valueRole: "value"
            currentIndex: ToolchainPort.cookieBrowserIndex
            onActivated: index => ToolchainPort.chooseCookieBrowser(index)
        }
    }
    SettingsNote {
        objectName: "cookieNote"
        visible: ToolchainPort.cookieNote.length > 0
        text: ToolchainPort.cookieNote
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 8
        Layout.bottomMargin: 8
    }

    SettingsValueRow {
        objectName: "ffmpegRow"
        title: "ffmpeg"
        detail: "Merges the video and audio streams a platform serves separately, and makes the audio whisper transcribes."
        SettingsStatusText { objectName: "ffmpegStatus"; text: ToolchainPort.ffmpegDescription }
    }
    SettingsNote {
        objectName: "ffmpegPathNotice"
        visible: ToolchainPort.ffmpegPathNotice.length > 0
        text: ToolchainPort.ffmpegPathNotice
        color: Theme.systemRed
    }
    SettingsValueRow {
        objectName: "transcriptsRow"
        title: "Transcripts"
        detail: "The platform's own captions when it has them; otherwise speech-to-text, on this computer. Nothing to install and nothing uploaded."
        SettingsStatusText { objectName: "whisperStatus"; text: ToolchainPort.whisperDescription }
    }
    SettingsNote {
        objectName: "whisperPathNotice"
        visible: ToolchainPort.whisperPathNotice.length > 0
        text: ToolchainPort.whisperPathNotice
        color: Theme.systemRed
    }
    SettingsValueRow {
        objectName: "speechModelRow"
        title: "Speech model"
        detail: "Drop another ggml model in " + ToolchainPort.modelsFolder + " to use it instead — or set selfHost.whisperModelPath. Without a model, PocketSphinx takes over."
        SettingsStatusText { objectName: "whisperModelStatus"; text: ToolchainPort.whisperModelDescription }
    }
    SettingsNote {
        objectName: "whisperModelPathNotice"
        visible: ToolchainPort.whisperModelPathNotice.length > 0
        text: ToolchainPort.whisperModelPathNotice
        color: Theme.systemRed
    }
    SettingsValueRow {
        objectName: "testLinkRow"
        title: "Test with a link"
        detail: "Reads the metadata only — nothing is downloaded and nothing is saved."
        TextField {
            id: testLink
            objectName: "testLinkField"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 220
            placeholderText: "https://…"
            onAccepted: ToolchainPort.testLink(text)
        }
        Button {
            objectName: "testLinkButton"
            anchors.verticalCenter: parent.verticalCenter
            text: ToolchainPort.isTesting ? "Reading…" : "Test"
            enabled: !ToolchainPort.isTesting
            onClicked: ToolchainPort.testLink(testLink.text)
        }
    }
    SettingsNote {
        objectName: "testMessage"
        visible: ToolchainPort.testMessage.length > 0
        text: ToolchainPort.testMessage
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 8
        Layout.bottomMargin: 8
    }
}
