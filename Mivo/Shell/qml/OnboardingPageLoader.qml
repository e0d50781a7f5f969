// Where the onboarding view shows its current page: an information page reads its content from
// its parent, this loader.
import QtQuick

Loader {
    property var page: ({ title: "", subtitle: "", features: [] })
    property int pageIndex: 0
}
