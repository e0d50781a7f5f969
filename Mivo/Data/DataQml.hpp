// The QML face of the data layer: registers its items under the module "Mivo.Data" and hands
// an engine the shared image loader and media read-URL resolver as the singletons
// "MivoImageLoader" and "MediaReadURLs". Views import "qrc:/Mivo/Data" for the QML parts
// (MivoAsyncImage, V2BookmarkVariantImage, BookmarkThumbnail). Main thread.
#pragma once

class QQmlEngine;

namespace mivo {

class MivoImageLoader;
class V2MediaReadURLResolver;

// The objects stay owned by the caller and must outlive the engine.
void installDataQml(QQmlEngine& engine, MivoImageLoader& loader, V2MediaReadURLResolver& resolver);

}  // namespace mivo
