// A member's picture through its media object (or its fallback URL); its placeholder symbol on
// the tinted fill while there is none.
import QtQuick
import Mivo.Design

V2BookmarkVariantImage {
    property string placeholderSymbol: "bookmark"
    placeholder: Rectangle {
        id: fill
        readonly property MemberImage image: parent?.parent?.parent as MemberImage  // in the placeholder loader
        color: Theme.unemphasizedSelectedTextBackground
        radius: fill.image?.radius ?? 0
        MivoSymbol { anchors.centerIn: parent; name: fill.image?.placeholderSymbol ?? "bookmark"; size: 18; color: Theme.tertiaryLabel }
    }
}
