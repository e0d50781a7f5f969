// The tray popover as the user drives it: the faces, drops and chosen files through the capture
// service, progress and results in the status row, the voice-memo button, the footer.
import QtQuick
import QtTest
import Mivo.Design
import Mivo.Capture

Item {
    id: root
    width: 340
    height: 560

    MenuBarView { id: view; width: 340 }

    TestCase {
        name: "MenuBarPopover"
        when: windowShown

        function find(parent, name) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (child.objectName === name) return child
                const inner = find(child, name)
                if (inner !== null) return inner
            }
            return null
        }
        function item(name) {
            const found = find(view, name)
            verify(found !== null, name)
            return found
        }

        function init() {
            Seed.holdSaves = false
            Seed.chosen = []
            Seed.setRecorderError("")
            Seed.setSignedIn(true)
            Seed.reset()
        }

        function test_faces() {
            Seed.setSignedIn(false)
            verify(item("menuBarSignedOut").visible)
            verify(!item("menuBarSignedIn").visible)
            verify(!item("menuBarSignInError").parent.visible)
            Seed.authError = "Sign-in was cancelled."
            Seed.setSignedIn(false)
            compare(item("menuBarSignInError").text, "Sign-in was cancelled.")
            verify(item("menuBarSignInError").parent.visible)
            mouseClick(item("menuBarSignIn"))
            mouseClick(item("menuBarSignedOutQuit"))
            compare(Seed.calls, ["signIn", "quit"])
            Seed.setSignedIn(true)
            verify(item("menuBarSignedIn").visible)
            verify(!item("menuBarSignedOut").visible)
            verify(view.implicitHeight > 300)
        }

        function test_drops_data() {
            return [
                { tag: "one link", urls: ["https://example.com/a"], saved: ["https://example.com/a"], status: "Added to Bookmarks", kind: "success" },
                { tag: "a link and a file", urls: ["https://example.com/b", Seed.fileURL("notes.pdf")], saved: ["https://example.com/b", "notes.pdf"], status: "Added 2 items to Bookmarks", kind: "success" },
                { tag: "refused by the library", urls: ["https://example.com/refused"], saved: [], status: "The library refused it.", kind: "error" },
            ]
        }
        function test_drops(data) {
            verify(TrayPopover.dropURLs(data.urls))
            tryCompare(item("menuBarStatusText"), "text", data.status)
            compare(TrayPopover.statusKind, data.kind)
            compare(Seed.saved, data.saved)
            verify(item("menuBarStatusRow").visible)
        }

        function test_emptyDropsAreRefused() {
            verify(!TrayPopover.dropURLs([]))
            verify(!TrayPopover.dropTexts([]))
            compare(TrayPopover.statusKind, "none")
            verify(!item("menuBarStatusRow").visible)
        }

        function test_textAndImageDrops() {
            verify(TrayPopover.dropTexts(["just some words"]))
            tryCompare(TrayPopover, "statusText", "Bookmarks accepts files, images, and web links.")
            compare(TrayPopover.statusKind, "error")
            verify(TrayPopover.dropTexts(["  https://example.com/text  "]))
            tryCompare(TrayPopover, "statusText", "Added to Bookmarks")
            compare(Seed.saved, ["https://example.com/text"])
            // Image data is saved under its own kind.
            const images = [[[0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A], ".png"], [[0x49, 0x49, 0x2A, 0x00, 0x08], ".tiff"]]
            for (const [bytes, suffix] of images) {
                Seed.reset()
                verify(TrayPopover.dropImage(new Uint8Array(bytes).buffer))
                tryCompare(TrayPopover, "statusText", "Added to Bookmarks")
                compare(Seed.saved.length, 1)
                verify(Seed.saved[0].startsWith("Mivo Drop ") && Seed.saved[0].endsWith(suffix), Seed.saved[0])
            }
            verify(!TrayPopover.dropImage(new Uint8Array([]).buffer))
        }

        function test_progressDisablesTheButtons() {
            Seed.holdSaves = true
            verify(TrayPopover.dropURLs(["https://example.com/slow"]))
            compare(TrayPopover.statusKind, "progress")
            compare(item("menuBarStatusText").text, "Adding to Bookmarks…")
            verify(!item("menuBarAttach").enabled)
            verify(!item("menuBarVoiceMemo").enabled)
            // A second drop while saving is not started.
            verify(TrayPopover.dropURLs(["https://example.com/other"]))
            Seed.release()
            tryCompare(TrayPopover, "statusText", "Added to Bookmarks")
            compare(Seed.saved, ["https://example.com/slow"])
            verify(item("menuBarAttach").enabled)
        }

        function test_attach() {
            // Cancelled: the status row stays as it was.
            verify(TrayPopover.dropURLs(["https://example.com/kept"]))
            tryCompare(TrayPopover, "statusText", "Added to Bookmarks")
            mouseClick(item("menuBarAttach"))
            compare(TrayPopover.statusText, "Added to Bookmarks")
            compare(Seed.saved, ["https://example.com/kept"])
            Seed.chosen = [Seed.fileURL("a.txt"), Seed.fileURL("b.txt")]
            mouseClick(item("menuBarAttach"))
            tryCompare(TrayPopover, "statusText", "Added 2 items to Bookmarks")
            compare(Seed.saved, ["https://example.com/kept", "a.txt", "b.txt"])
        }

        function test_voiceMemo() {
            verify(TrayPopover.dropURLs(["https://example.com/earlier"]))
            tryCompare(TrayPopover, "statusText", "Added to Bookmarks")
            const memo = item("menuBarVoiceMemo")
            compare(memo.text, "Voice memo")
            mouseClick(memo)
            // Starting clears the earlier result; Attach waits until the memo is saved.
            verify(TrayPopover.isRecording)
            compare(TrayPopover.statusKind, "none")
            verify(!item("menuBarAttach").enabled)
            verify(memo.enabled)
            compare(memo.text, "0:00")
            compare(memo.symbol, "stop.fill")
            const times = [[0.9, "0:00"], [59.99, "0:59"], [60, "1:00"], [3661, "61:01"], [4500, "75:00"]]
            for (const [seconds, text] of times) {
                Seed.setRecorderElapsed(seconds)
                compare(memo.text, text)
            }
            mouseClick(memo)
            tryCompare(TrayPopover, "statusText", "Added to Bookmarks")
            compare(Seed.saved, ["https://example.com/earlier", "memo.m4a"])
            compare(memo.text, "Voice memo")
            // A recorder error wins over the capture's success, in red.
            Seed.setRecorderError("Microphone access is off.")
            compare(TrayPopover.statusKind, "error")
            compare(item("menuBarStatusText").text, "Microphone access is off.")
        }

        function test_unbuiltSectionsSayso() {
            verify(!TrayPopover.voiceCommandsAvailable)
            verify(!TrayPopover.aiAccessAvailable)
            compare(item("menuBarVoiceNote").text, "Not available on this computer yet.")
            compare(item("menuBarAIAccessSubtitle").text, "Not available on this computer yet.")
            verify(!item("menuBarChirps").visible)
            verify(!item("menuBarRouterBackend").visible)
            verify(!item("menuBarAIAccessSwitch").visible)
        }

        function test_footer() {
            mouseClick(item("menuBarOpen"))
            mouseClick(item("menuBarSettings"))
            mouseClick(item("menuBarQuit"))
            compare(Seed.calls, ["openWindow", "openWindow", "openSettings", "quit"])
        }
    }
}
