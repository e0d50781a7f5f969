// The creator tools: a research brief on a topic from the saves, content ideas in the chosen
// formats, and a blueprint for one idea, kept as a draft; the drafts made here and this week's
// scheduled ones. Says `done` when closed.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Reflect

MivoSurface {
    id: sheet
    objectName: "creatorSheet"
    signal done()
    implicitWidth: 720
    implicitHeight: 760

    MivoScreenHeader {
        id: header
        width: parent.width
        title: "Creator Tools"
        subtitle: "Turn your saves into a brief, ideas and a content plan."
        icon: "wand.and.stars"
        MivoButton { text: "Done"; onClicked: sheet.done() }
    }

    Flickable {
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 24; y: 24
            width: parent.width - 48
            spacing: 16

            Row {
                spacing: 8
                TextField { id: topic; objectName: "creatorTopic"; width: 260; placeholderText: "Topic" }
                TextField { id: category; width: 160; placeholderText: "Category (optional)" }
                MivoButton {
                    objectName: "creatorResearch"
                    prominent: true
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Research"
                    enabled: topic.text.trim() !== ""
                    onClicked: Creator.startBrief(topic.text.trim(), category.text.trim())
                }
                BusyIndicator { width: 20; height: 20; running: Creator.isLoading; visible: running }
            }
            Text {
                objectName: "creatorError"
                visible: Creator.errorMessage !== ""
                width: parent.width
                text: Creator.errorMessage; color: Theme.systemRed; font: Theme.font(12)
                wrapMode: Text.WordWrap; textFormat: Text.PlainText
            }

            ReflectCard {
                visible: Creator.brief !== undefined
                width: parent.width
                icon: "doc.text"; title: "Research Brief"; trailing: (Creator.brief ? Creator.brief.topic : "")
                Column {
                    width: parent.width
                    spacing: 8
                    Text { width: parent.width; text: (Creator.brief ? Creator.brief.narrative : ""); font: Theme.font(13); color: Theme.label; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                    Repeater {
                        model: (Creator.brief ? Creator.brief.keyFacts : [])
                        delegate: Text {
                            required property string modelData
                            width: parent ? parent.width : 0
                            text: "\u2022 " + modelData; font: Theme.font(12); color: Theme.secondaryLabel
                            wrapMode: Text.WordWrap; textFormat: Text.PlainText
                        }
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            id: formatChoices
                            model: Creator.formats
                            delegate: MivoCheckBox {
                                required property string modelData
                                required property int index
                                objectName: "format:" + modelData
                                text: Creator.formatTitles[index]
                                checked: true
                            }
                        }
                    }
                    MivoButton {
                        objectName: "creatorIdeas"
                        prominent: true
                        text: "Suggest Ideas"
                        onClicked: {
                            const chosen = []
                            for (let i = 0; i < formatChoices.count; ++i) {
                                const box = formatChoices.itemAt(i) as CheckBox
                                if (box && box.checked) chosen.push(box.modelData)
                            }
                            Creator.startIdeas(chosen)
                        }
                    }
                }
            }

            Repeater {
                model: Creator.ideas
                delegate: ReflectCard {
                    id: ideaCard
                    required property var modelData
                    required property int index
                    width: parent ? parent.width : 0
                    icon: "sparkles"; title: "Idea"; trailing: modelData.formatName
                    Column {
                        width: parent.width
                        spacing: 6
                        Text { width: parent.width; text: ideaCard.modelData.headline; font: Theme.font(13, Font.DemiBold); color: Theme.label; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                        Text { width: parent.width; text: ideaCard.modelData.hook; font: Theme.font(12); color: Theme.secondaryLabel; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                        MivoButton { objectName: "creatorBlueprint"; text: "Make Blueprint"; onClicked: Creator.startBlueprint(ideaCard.index) }
                    }
                }
            }

            ReflectCard {
                visible: Creator.blueprint !== undefined
                width: parent.width
                icon: "doc.text"; title: "Blueprint"; trailing: (Creator.blueprint ? Creator.blueprint.formatName : "")
                Column {
                    width: parent.width
                    spacing: 6
                    Text { width: parent.width; text: (Creator.blueprint ? Creator.blueprint.headline : ""); font: Theme.font(14, Font.DemiBold); color: Theme.label; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                    Text { width: parent.width; text: (Creator.blueprint ? Creator.blueprint.openingHook : ""); font: Theme.font(12); color: Theme.secondaryLabel; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                    Repeater {
                        model: (Creator.blueprint ? Creator.blueprint.sections : [])
                        delegate: Text {
                            required property var modelData
                            width: parent ? parent.width : 0
                            text: modelData.title + (modelData.bullets.length > 0 ? ": " + modelData.bullets.join("; ") : "")
                            font: Theme.font(12); color: Theme.label; wrapMode: Text.WordWrap; textFormat: Text.PlainText
                        }
                    }
                    Text { width: parent.width; text: (Creator.blueprint ? Creator.blueprint.cta : ""); font: Theme.font(12, Font.Medium); color: Theme.accent; wrapMode: Text.WordWrap; textFormat: Text.PlainText }
                }
            }

            ReflectCard {
                width: parent.width
                icon: "calendar"; title: "Drafts"; trailing: Theme.countText(Creator.drafts.length)
                Column {
                    width: parent.width
                    spacing: 4
                    Text { visible: Creator.drafts.length === 0; text: "Blueprints you make are kept here as drafts."; font: Theme.font(11); color: Theme.tertiaryLabel }
                    Repeater {
                        model: Creator.drafts
                        delegate: Text {
                            required property var modelData
                            text: modelData.headline + " \u00b7 " + modelData.formatName + " \u00b7 " + modelData.status
                            font: Theme.font(12); color: Theme.label; textFormat: Text.PlainText
                        }
                    }
                }
            }
        }
    }
}
