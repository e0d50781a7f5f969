// The result list of the add-item sheet: its rows read the picker's selection and hand their
// picks to it through `ListView.view`.
import QtQuick
import Mivo.Canvas

ListView {
    property CanvasPickerModel picker: null
}
