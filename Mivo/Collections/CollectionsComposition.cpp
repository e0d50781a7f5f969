/*
 * Builds and owns the collection store and the saves object from the context's references, then
 * registers both with the QML engine.
 */
#include "Collections/CollectionsComposition.hpp"

#include "Collections/CollectionSaves.hpp"
#include "Collections/MacCustomCollectionStore.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo {

CollectionsComposition::CollectionsComposition(Context context)
    : store_(std::make_unique<MacCustomCollectionStore>(MacCustomCollectionStore::Dependencies{
          context.data.dynamicAPI(), context.data.cache(), nullptr, &context.data.creates()})),
      saves_(std::make_unique<BookmarkCollectionSaves>(context.saves, context.writes)) {}

// Defined here because unique_ptr needs the complete store and saves types to delete them.
CollectionsComposition::~CollectionsComposition() = default;

void CollectionsComposition::exposeTo(QQmlEngine& engine) {
  provideToQml(engine, *store_);
  // Registered under the base type, the one CollectionSaves::create() looks up.
  provideToQml<CollectionSaves>(engine, *saves_);
}

}  // namespace mivo
