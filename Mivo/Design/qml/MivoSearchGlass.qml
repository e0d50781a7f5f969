// Search field surface: the interactive glass with a light inset outline (0.75) and a shadow of
// 0.16, blur 12, offset 0/5; solid with an inset outline under reduced transparency.
import QtQuick
import Mivo.Design

MivoGlassPanel {
    searchField: true
}
