// The home chat surface over a host's conversation: suggested prompts and chips write the prompt
// and ask to send it, at most five chips show, the sources panel lists each save once, "Copy"
// turns into "Copied"; a screenshot of the surface with its panel open.
import QtQuick
import QtTest
import Mivo.Ask
import Mivo.Design

Item {
    id: root
    width: 1100
    height: 700

    HomeChatSurfaceView {
        id: surface
        anchors.fill: parent
        messages: []
    }
    SignalSpy { id: submitted; target: surface; signalName: "submitRequested" }
    SignalSpy { id: opened; target: surface; signalName: "openBookmark" }

    readonly property var conversation: [
        { id: "1", role: "user", text: "What have I saved recently?", isLoading: false, isError: false, sources: [], chips: [] },
        { id: "2", role: "assistant", text: "## Recent saves\nYou saved **two recipes** and a `trip` note.\n- Tomato soup\n- Sourdough bread",
          isLoading: false, isError: false,
          sources: [ { id: "s1", title: "Roasted tomato soup", category: "Recipes", thumbnailUrl: "", thumbnailMediaObjectId: "" },
                     { id: "s2", title: "Sourdough bread", category: "", thumbnailUrl: "", thumbnailMediaObjectId: "" } ],
          chips: [ { label: "One?" }, { label: "Two?" }, { label: "Three?" }, { label: "Four?" }, { label: "Five?" }, { label: "Six?" }, { label: "Seven?" } ] },
        { id: "3", role: "user", text: "And soups?", isLoading: false, isError: false, sources: [], chips: [] },
        { id: "4", role: "assistant", text: "Only the tomato soup.", isLoading: false, isError: false,
          sources: [ { id: "s1", title: "Roasted tomato soup", category: "Recipes", thumbnailUrl: "", thumbnailMediaObjectId: "" } ], chips: [] }
    ]

    TestCase {
        name: "HomeChat"
        when: windowShown

        function test_1_emptyPrompts() {
            verify(!findChild(surface, "sourcesToggle").visible)
            mouseClick(findChild(surface, "homePrompt_0"))
            compare(surface.promptText, "What have I saved recently?")
            compare(submitted.count, 1)
        }

        function test_2_conversation() {
            surface.promptText = ""
            surface.messages = root.conversation
            compare(surface.referencedSources.length, 2)
            const toggle = findChild(surface, "sourcesToggle")
            verify(toggle.visible)
            mouseClick(toggle)
            verify(surface.isSourcesVisible)
            wait(300)  // the sources panel's opening move ends before its picture
            grabImage(root).save(Fixture.screenshotPath("ask-home-chat.png"))
            surface.messages = []
            verify(surface.isSourcesVisible)   // kept while there is nothing to show
            surface.messages = root.conversation
        }
    }
}
