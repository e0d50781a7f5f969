// Mentions: the mentioned resources as cards (three until "See all mentions"), each opening a
// web search for it, and the people, organisations, places and topics found in the save,
// folded to one summary line until opened.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Bookmarks

Column {
    id: root
    required property var model
    readonly property var mentions: model.page.mentions || ({})
    readonly property var cards: mentions.cards || []
    width: parent ? parent.width : 600
    spacing: 14
    move: Theme.reduceMotion ? null : slide
    Transition { id: slide; NumberAnimation { properties: "y"; duration: 220; easing.type: Easing.InOutQuad } }

    DetailSectionHeader { title: "Mentions"; icon: "sparkle" }

    Column {
        visible: root.cards.length > 0
        width: parent.width
        spacing: 8
        Repeater {
            // Each card with the page that opens it.
            model: (root.model.showAllResources || root.cards.length <= 3 ? root.cards : root.cards.slice(0, 3))
                   .map((card) => ({ card, page: root.model }))
            RichResourceCard {
                id: mention
                required property var modelData
                required property int index
                objectName: "mention-" + index
                card: modelData.card
                onClicked: mention.modelData.page.openMention(mention.index)
            }
        }
    }

    AbstractButton {
        objectName: "toggleMentions"
        visible: root.cards.length >= 4
        contentItem: Row {
            spacing: 6
            Text { text: root.model.showAllResources ? qsTr("Show less") : qsTr("See all mentions"); font: Theme.font(12, Font.DemiBold); color: Theme.accent }
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: root.model.showAllResources ? "chevron.up" : "arrow.right"; size: 12; weight: Font.DemiBold; color: Theme.accent }
        }
        onClicked: root.model.toggleShowAllResources()
    }

    // People and topics.
    Column {
        visible: root.mentions.hasEntities === true
        width: parent.width

        AbstractButton {
            objectName: "entitySummary"
            visible: !root.model.entitiesExpanded
            width: parent.width
            height: 28
            contentItem: Item {
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 36
                    text: root.mentions.entitySummary || ""
                    textFormat: Text.PlainText
                    font: Theme.font(13)
                    color: Theme.secondaryLabel
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24; height: 24; radius: 12
                    color: Theme.unemphasizedSelectedTextBackground
                    MivoSymbol { anchors.centerIn: parent; name: "chevron.down"; size: 10; weight: Font.DemiBold }
                }
            }
            onClicked: root.model.expandEntities()
        }

        Item {
            visible: root.model.entitiesExpanded
            width: parent.width
            height: 26
            Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("People and topics"); font: Theme.font(12.5, Font.DemiBold); color: Theme.secondaryLabel }
            AbstractButton {
                objectName: "collapseEntities"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                contentItem: Text { text: qsTr("Collapse"); font: Theme.font(12, Font.DemiBold); color: Theme.secondaryLabel }
                onClicked: root.model.collapseEntities()
            }
        }

        Column {
            visible: root.model.entitiesExpanded
            width: parent.width
            topPadding: 4; bottomPadding: 4
            Repeater {
                // Each category with the page that folds and opens it.
                model: (root.mentions.entityCategories || []).map((entry) => ({ entry, page: root.model }))
                Column {
                    id: category
                    required property var modelData
                    readonly property var entry: modelData.entry
                    readonly property bool expanded: modelData.page.expandedEntityCategories.indexOf(entry.title) >= 0
                    readonly property color tint: Theme.tint(entry.tint)
                    width: parent.width
                    AbstractButton {
                        objectName: "entityCategory-" + category.entry.title
                        width: parent.width
                        height: 46
                        background: Rectangle { color: category.expanded ? Theme.withAlpha(Theme.unemphasizedSelectedTextBackground, 0.3) : "transparent" }
                        contentItem: Item {
                            Rectangle {
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                width: 22; height: 22; radius: 11
                                color: Theme.withAlpha(category.tint, 0.12)
                                MivoSymbol { anchors.centerIn: parent; name: category.entry.symbol; size: 10; weight: Font.DemiBold; color: category.tint }
                            }
                            Column {
                                x: 42  // after the badge
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 1
                                Text { text: category.entry.title; font: Theme.font(12, Font.Medium); color: Theme.label }
                                Text { visible: !category.expanded; text: category.entry.countText; font: Theme.font(10); color: Theme.tertiaryLabel }
                            }
                            MivoSymbol {
                                anchors.right: parent.right
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron.right"; size: 9; weight: Font.Bold; color: Theme.tertiaryLabel
                                rotation: category.expanded ? 90 : 0
                            }
                        }
                        onClicked: category.modelData.page.toggleEntityCategory(category.entry.title)
                    }
                    Rectangle {
                        visible: category.expanded
                        width: parent.width
                        height: chips.height + 20
                        color: Theme.withAlpha(Theme.unemphasizedSelectedTextBackground, 0.1)
                        FlowLayout {
                            id: chips
                            x: 10; y: 10
                            width: parent.width - 20
                            height: implicitHeight
                            spacing: 5
                            Repeater {
                                model: category.entry.items.map((text) => ({ text, tint: category.tint }))
                                Rectangle {
                                    id: chip
                                    required property var modelData
                                    implicitWidth: chipText.implicitWidth + 18
                                    implicitHeight: chipText.implicitHeight + 8
                                    radius: height / 2
                                    color: Theme.withAlpha(chip.modelData.tint, 0.12)
                                    border.color: Theme.withAlpha(chip.modelData.tint, 0.22)
                                    border.width: Theme.outlineWidth
                                    Text { id: chipText; anchors.centerIn: parent; text: chip.modelData.text; textFormat: Text.PlainText; font: Theme.font(10.5, Font.Medium); color: Theme.label }
                                }
                            }
                        }
                    }
                    Rectangle { width: parent.width; height: Theme.outlineWidth; color: Theme.withAlpha(Theme.separator, 0.3) }
                }
            }
            MivoHairline { edge: "bottom" }
        }
    }
}
