// One rule of the smart-collection sheet: field, operator, value and, while there are two or
// more rules, the remove button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Library

Item {
    id: row
    required property var modelData
    required property int index
    readonly property SmartCollectionEditor editor: (ListView.view as RuleList)?.editor ?? null
    width: ListView.view ? ListView.view.width : 0
    height: 8 + 28 + 8

    RowLayout {
        anchors.fill: parent; spacing: 8
        ComboBox {
            objectName: "fieldPicker"
            implicitContentWidthPolicy: ComboBox.WidestText
            Layout.preferredWidth: Math.max(100, implicitWidth)
            model: row.editor ? row.editor.fieldTitles : []
            currentIndex: row.modelData.fieldIndex
            onActivated: (i) => row.editor.setRuleField(row.index, i)
            Accessible.name: "Field"
        }
        ComboBox {
            objectName: "operatorPicker"
            implicitContentWidthPolicy: ComboBox.WidestText
            Layout.preferredWidth: Math.max(112, implicitWidth)
            model: row.editor ? row.editor.operatorTitles : []
            currentIndex: row.modelData.operatorIndex
            onActivated: (i) => row.editor.setRuleOperator(row.index, i)
            Accessible.name: "Operator"
        }
        TextField {
            objectName: "valueField"
            Layout.fillWidth: true
            Layout.preferredHeight: 27
            placeholderText: "value"
            font: Theme.font(13)
            text: row.modelData.value
            onTextEdited: row.editor.setRuleValue(row.index, text)
            background: Rectangle { radius: 5; color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth }
        }
        MivoSymbol {
            objectName: "removeRuleButton"
            visible: row.editor !== null && row.editor.canRemoveRules
            name: "minus.circle"; size: 12; color: Theme.tertiaryLabel
            Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Remove rule"
            MivoToolTip { text: "Remove rule"; active: removeArea.containsMouse }
            MouseArea { id: removeArea; anchors.fill: parent; hoverEnabled: true; onClicked: row.editor.removeRule(row.index) }
        }
    }
    Rectangle {
        visible: row.editor !== null && row.index < row.editor.ruleCount - 1
        x: 28; width: parent.width - 28; height: Theme.outlineWidth; anchors.bottom: parent.bottom
        color: Theme.separator
    }
}
