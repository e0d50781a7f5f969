/*
 * Passes the image loader and the URL resolver to provideToQml by reference, for the given engine.
 */
#include "Data/DataQml.hpp"

#include "Data/MivoImageLoader.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/V2MediaReadURLResolver.hpp"

namespace mivo {

void installDataQml(QQmlEngine& engine, MivoImageLoader& loader, V2MediaReadURLResolver& resolver) {
  provideToQml(engine, loader);
  provideToQml(engine, resolver);
}

}  // namespace mivo
