// The settings page as the user drives it in cloud mode with nobody signed in: every section of
// the list leads to its page and a click on the chosen row changes nothing; the AI & CLI forms
// (the agent block's rescan and installable list, an LM Studio address off this machine refused,
// the voice engine stored on a change only, pairing asking for a sign-in) and the Integrations
// tabs (no default provider with nothing linked, the saved-songs line, a refused link reported),
// General's start destination stored and a feedback form that cannot be sent while signed out.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.LocalAI
import Mivo.MainWindow
import Mivo.Settings

Item {
    id: root
    width: 1180
    height: 760

    SettingsSidebarList { id: sidebar; width: 220; height: parent.height }
    Loader {
        id: content
        x: 220
        width: parent.width - 220
        height: parent.height
        sourceComponent: Screens.component("settings." + MainWindow.selectedSettingsSection)
    }

    TestCase {
        name: "SettingsViews"
        when: windowShown

        // Visual children only: `data` and `contentChildren` repeat them.
        function find(parent, name) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (child.objectName === name && child.visible) return child
                const inner = find(child, name)
                if (inner !== null) return inner
            }
            return null
        }
        function findText(parent, text) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (child.visible && child.text === text) return child
                const inner = findText(child, text)
                if (inner !== null) return inner
            }
            return null
        }
        function open(section) {
            const row = find(sidebar, "section:" + section)
            verify(row !== null, section)
            mouseClick(row)
            tryCompare(MainWindow, "selectedSettingsSection", section)
            // The Import section shows its place until its page is built.
            if (section !== "importData") tryVerify(() => content.status === Loader.Ready && content.item !== null)
        }

        function test_1_everySectionFromTheList() {
            const sections = ["general", "appearance", "account", "aiCLI", "selfHosting", "cache",
                              "notifications", "integrations", "privacy", "importData", "feedback", "about"]
            for (const key of sections) verify(find(sidebar, "section:" + key) !== null, key)
            for (const key of sections) {
                open(key)
                compare(MainWindow.selectedSettingsSection, key)
            }
            // The chosen row again: the same page stays.
            const shown = content.item
            mouseClick(find(sidebar, "section:about"))
            compare(content.item, shown)
        }

        function test_2_agentBlock() {
            open("aiCLI")
            const agents = SettingsPage.agents
            tryVerify(() => !agents.isRefreshing, 20000)
            const toggle = find(content.item, "installableToggle")
            verify(toggle !== null)
            compare(find(toggle, "installableTitle").text, "Available to install (" + agents.installableCount + ")")
            compare(agents.showInstallable, false)
            // The block lies below the window's fold: its controls are driven by their signals.
            toggle.clicked()
            compare(agents.showInstallable, true)
            if (agents.installableCount > 0)
                verify(find(content.item, "installable:" + agents.installableAgents[0].id) !== null)
            // No agent found on the test machine: no model picker and an empty card.
            compare(find(content.item, "agentModel") !== null, agents.availableAgents.length > 0)
            // A scan over no agents can end at once: the button is watched as it changes.
            const rescan = find(content.item, "rescanAgents")
            let sawScanning = false
            const watch = () => { if (rescan.text === "Scanning\u2026" && !rescan.enabled) sawScanning = true }
            agents.changed.connect(watch)
            rescan.clicked()
            tryVerify(() => rescan.text === "Rescan" && rescan.enabled, 20000)
            agents.changed.disconnect(watch)
            verify(sawScanning)
        }

        function test_3_lmStudioAddress() {
            open("aiCLI")
            LocalAISettings.provider = "lmStudio"
            const field = find(content.item, "serverURL")
            verify(field !== null)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            const stored = Seed.stored("localAI.lmStudioBaseURL")
            for (const c of "http://192.168.1.5:1234/v1") keyClick(c)
            // Refused where it is typed: the field keeps the text and says why; nothing is stored.
            compare(field.text, "http://192.168.1.5:1234/v1")
            compare(Seed.stored("localAI.lmStudioBaseURL"), stored)
            verify(LocalAISettings.baseURLRefusal.startsWith("Plain http reaches LM Studio only on this computer"))
            verify(findText(content.item, LocalAISettings.baseURLRefusal) !== null)
            find(content.item, "testConnection").clicked()
            compare(LocalAISettings.statusMessage, LocalAISettings.baseURLRefusal)
            compare(LocalAISettings.isTesting, false)
            LocalAISettings.baseURL = "http://127.0.0.1:1234/v1"
            compare(LocalAISettings.baseURLRefusal, "")
            compare(Seed.stored("localAI.lmStudioBaseURL"), "http://127.0.0.1:1234/v1")
        }

        function test_4_voiceEngineAndPairing() {
            Seed.store("voiceCommand.transcription.provider", "sphinx")
            open("general")
            open("aiCLI")
            const picker = find(content.item, "transcriptionPicker")
            verify(picker !== null)
            compare(picker.currentText, "Automatic")
            compare(Seed.stored("voiceCommand.transcription.provider"), "sphinx")  // unchanged until chosen
            picker.activated(2)
            compare(Seed.stored("voiceCommand.transcription.provider"), "whisper")
            verify(LocalAISettings.transcriptionDetail.startsWith("Whisper model not found"))
            // Signed out, a pairing code is refused with the host's words.
            find(content.item, "generatePairingQR").clicked()
            tryCompare(CompanionPairing, "isGenerating", false)
            compare(CompanionPairing.pairingMessage, "Sign in to Mivo before pairing your iPhone.")
            compare(CompanionPairing.qrSource, "")
            compare(find(content.item, "connectionState").text, "Off")
        }

        function test_5_integrations() {
            open("integrations")
            verify(find(content.item, "subTab:Music Services") !== null)
            verify(find(content.item, "subTab:Playback") !== null)
            compare(find(content.item, "subTab:Default Provider"), null)
            compare(find(content.item, "subTab:Browser"), null)
            mouseClick(find(content.item, "subTab:Playback"))
            tryVerify(() => find(content.item, "savedSongs") !== null)
            compare(find(content.item, "savedSongs").detail, "Link Spotify or Apple Music to play saved songs.")
            // This computer has no system music service: its row says so and offers no link.
            mouseClick(find(content.item, "subTab:Music Services"))
            tryVerify(() => find(content.item, "musicSubtitle:appleMusic") !== null)
            compare(find(content.item, "musicSubtitle:appleMusic").text, "Apple Music is not available on this computer.")
            const appleLink = find(content.item, "musicLink:appleMusic")
            verify(appleLink === null || !appleLink.visible)
            verify(find(content.item, "musicLink:spotify").visible)
        }

        function test_6_generalAndFeedbackForms() {
            open("general")
            const openTo = find(content.item, "openTo")
            verify(openTo !== null)
            openTo.activated(2)
            compare(Seed.stored("settings.defaultDestination"), "library")
            compare(openTo.currentIndex, 2)
            open("feedback")
            const board = SettingsPage.feedback
            const title = find(content.item, "feedbackTitle")
            verify(title !== null)
            title.forceActiveFocus()
            for (const c of "Dark icons") keyClick(c)
            compare(board.title, "Dark icons")
            // Signed out, a filled form still cannot be sent.
            verify(!board.signedIn)
            verify(!find(content.item, "submitFeedback").enabled)
        }
    }
}
