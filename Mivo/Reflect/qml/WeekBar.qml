// One day of the week's bars: the count above a bar scaled to the busiest day (at least 3 pt);
// today in the full accent.
import QtQuick
import Mivo.Design

Item {
    id: day
    required property int count
    required property real barHeight
    required property bool today
    objectName: "weekBar"
    Column {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 2
        Text {
            visible: day.count >= 1
            anchors.horizontalCenter: parent.horizontalCenter
            text: Theme.countText(day.count); font: Theme.font(8, Font.Normal, true); color: Theme.tertiaryLabel
        }
        Rectangle {
            objectName: "bar"
            width: Math.max(6, day.width - 4)
            height: day.barHeight
            radius: 2
            color: day.today ? Theme.accent : Theme.withAlpha(Theme.accent, 0.25)
        }
    }
}
