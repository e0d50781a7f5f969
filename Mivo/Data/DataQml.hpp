// The QML face of the data layer, module Mivo.Data: hands an engine the shared image loader and
// media read-URL resolver, which QML reaches as the singletons MivoImageLoader and MediaReadURLs
// (the items MivoAsyncImage, V2BookmarkVariantImage and BookmarkThumbnail use them). Main thread.
#pragma once

class QQmlEngine;

namespace mivo {

class MivoImageLoader;
class V2MediaReadURLResolver;

// The objects stay owned by the caller and must outlive the engine.
void installDataQml(QQmlEngine& engine, MivoImageLoader& loader, V2MediaReadURLResolver& resolver);

}  // namespace mivo
