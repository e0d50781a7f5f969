// The recipe: heading, the dish name when it differs from the page title, the ingredients with
// bullets and the method with numbered steps.
import QtQuick
import Mivo.Design

Column {
    id: root
    required property var recipe
    width: parent ? parent.width : 600
    spacing: 14

    component Subheading: Row {
        property string icon
        property string title
        spacing: 7
        MivoSymbol { width: 14; anchors.verticalCenter: parent.verticalCenter; name: parent.icon; size: 11; weight: Font.DemiBold }
        Text { text: parent.title; font: Theme.font(12.5, Font.DemiBold); color: Theme.label }
    }
    component LineText: TextEdit {
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: Theme.font(13)
        color: Theme.secondaryLabel
    }

    DetailSectionHeader { title: "Recipe"; icon: "fork.knife.circle.fill"; tint: Theme.secondaryLabel }
    TextEdit {
        visible: (root.recipe.dishName || "") !== ""
        width: parent.width
        text: root.recipe.dishName || ""
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font: Theme.font(15, Font.DemiBold)
        color: Theme.label
    }
    Column {
        visible: (root.recipe.ingredients || []).length > 0
        width: parent.width
        spacing: 10
        Subheading { icon: "list.bullet.rectangle"; title: "Ingredients" }
        Column {
            width: parent.width
            topPadding: 12; bottomPadding: 12
            spacing: 9
            Repeater {
                model: root.recipe.ingredients || []
                Row {
                    id: ingredient
                    required property string modelData
                    width: parent.width
                    spacing: 10
                    Rectangle { y: 6; width: 7; height: 7; radius: 3.5; color: Theme.withAlpha(Theme.secondaryLabel, 0.18) }
                    LineText { width: parent.width - 17; text: ingredient.modelData }
                }
            }
            MivoHairline { edge: "bottom" }
        }
    }
    Column {
        visible: (root.recipe.steps || []).length > 0
        width: parent.width
        spacing: 10
        Subheading { icon: "checklist"; title: "Method" }
        Column {
            width: parent.width
            topPadding: 12; bottomPadding: 12
            spacing: 9
            Repeater {
                model: root.recipe.steps || []
                Row {
                    id: step
                    required property string modelData
                    required property int index
                    width: parent.width
                    spacing: 10
                    Rectangle {
                        width: 20; height: 20; radius: 10
                        color: Theme.withAlpha(Theme.secondaryLabel, 0.16)
                        Text { anchors.centerIn: parent; text: step.index + 1; font: Theme.font(10.5, Font.DemiBold, true); color: Theme.label }
                    }
                    LineText { y: 1; width: parent.width - 30; text: step.modelData }
                }
            }
            MivoHairline { edge: "bottom" }
        }
    }
}
