// The dashboard's lower sections: "Your Patterns" (topics and people), "Worth Revisiting" (a
// fading interest) and "Saved This Week" (the narrative, the week's bars and the streak).
import QtQuick
import Mivo.Design
import Mivo.Bookmarks
import Mivo.Reflect

Column {
    id: patterns
    spacing: 24

    Column {
        width: parent.width
        spacing: 12
        ReflectSectionHeader { title: "Your Patterns"; subtitle: "What you have been saving lately." }
        Row {
            width: parent.width
            spacing: 16
            ReflectCard {
                id: topicCard
                objectName: "topicCard"
                width: (parent.width - 16) / 2
                height: Math.max(implicitHeight, peopleCard.implicitHeight)
                icon: "sparkles"; title: "Your Topic Universe"
                Text {
                    visible: Reflect.topics.count === 0
                    text: "Topics emerge as you save more"; font: Theme.font(11); color: Theme.tertiaryLabel
                }
                FlowLayout {
                    visible: Reflect.topics.count > 0
                    width: parent.width
                    spacing: 8
                    Repeater { model: Reflect.topics; delegate: TopicChip {} }
                }
            }
            ReflectCard {
                id: peopleCard
                objectName: "peopleCard"
                width: (parent.width - 16) / 2
                height: Math.max(implicitHeight, topicCard.implicitHeight)
                minimumHeight: 118
                icon: "person.2"; title: "People in Your World"
                Text {
                    visible: Reflect.people.count === 0
                    text: "No people detected yet"; font: Theme.font(11); color: Theme.tertiaryLabel
                }
                FlowLayout {
                    visible: Reflect.people.count > 0
                    width: parent.width
                    spacing: 8
                    Repeater { model: Reflect.people; delegate: PersonChip {} }
                }
            }
        }
    }

    Column {
        width: parent.width
        spacing: 12
        ReflectSectionHeader { title: "Worth Revisiting"; subtitle: "Older interests that may still be useful." }
        ReflectCard {
            objectName: "fadingCard"
            width: parent.width
            minimumHeight: 118
            icon: "moon.zzz"; tint: Theme.systemOrange; title: "Fading"
            Text {
                visible: !Reflect.hasFading
                text: "Nothing fading \u2014 you're consistent"; font: Theme.font(11); color: Theme.tertiaryLabel
            }
            Column {
                visible: Reflect.hasFading
                spacing: 6
                Row {
                    Text { text: "You used to save about "; font: Theme.font(12); color: Theme.label }
                    Text { objectName: "fadingCategory"; text: Reflect.fadingCategory; font: Theme.font(12, Font.Bold); color: Theme.label; textFormat: Text.PlainText }
                }
                Text { text: Reflect.fadingCountText; font: Theme.font(10, Font.Normal, true); color: Theme.tertiaryLabel }
                Text { text: "Still interested?"; font: Theme.font(11); color: Theme.systemOrange }
            }
        }
    }

    Column {
        width: parent.width
        spacing: 12
        ReflectSectionHeader { title: "Saved This Week" }
        ReflectCard {
            objectName: "narrativeCard"
            width: parent.width
            icon: "calendar"; tint: Theme.systemOrange; title: "This Week On Your Mind"
            Row {
                width: parent.width
                spacing: 8
                BusyIndicatorSmall { visible: Reflect.isLoadingNarrative }
                Text {
                    objectName: "narrativeText"
                    width: parent.width - (Reflect.isLoadingNarrative ? 20 : 0)
                    text: Reflect.narrativeText
                    font: Theme.font(14); color: Theme.label
                    lineHeight: 1.2; wrapMode: Text.WordWrap; textFormat: Text.PlainText
                }
            }
        }
        Row {
            width: parent.width
            spacing: 16
            ReflectCard {
                objectName: "weekCard"
                width: (parent.width - 16) / 2
                minimumHeight: 106
                icon: "chart.bar"; title: "This Week"
                Row {
                    width: parent.width
                    height: 65
                    spacing: 4
                    Repeater {
                        model: Reflect.weekBars
                        delegate: WeekBar { width: (parent.width - 24) / 7; height: 65 }
                    }
                }
            }
            ReflectCard {
                objectName: "streakCard"
                width: (parent.width - 16) / 2
                minimumHeight: 106
                icon: "flame"; title: "Curiosity Streak"
                Row {
                    spacing: 12
                    Text {
                        objectName: "streakNumber"
                        text: String(Reflect.streak)
                        font: Theme.font(32, Font.Bold, true)
                        color: Reflect.streak === 0 ? Theme.tertiaryLabel : Theme.accent
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        spacing: 2
                        anchors.verticalCenter: parent.verticalCenter
                        Text { objectName: "streakLabel"; text: Reflect.streakLabel; font: Theme.font(12, Font.Medium); color: Theme.label }
                        Text { text: "consecutive days"; font: Theme.font(10); color: Theme.tertiaryLabel }
                    }
                }
            }
        }
    }
}
