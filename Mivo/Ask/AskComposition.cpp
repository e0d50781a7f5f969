/*
 * Builds the one AskServices from the references in Context and hands it to the QML engine.
 */
#include "Ask/AskComposition.hpp"

#include "Ask/AskServices.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo {

AskComposition::AskComposition(Context context)
    : services_(std::make_unique<AskServices>(AskServices::Context{
          context.asks, context.searches, context.saves, context.data.defaults(),
          context.data.api().context(), context.localCLI, context.onDevice, nullptr, &context.data.pool()})) {
}

// Defined here because unique_ptr needs the complete AskServices type to delete it.
AskComposition::~AskComposition() = default;

void AskComposition::exposeTo(QQmlEngine& engine) { provideToQml(engine, *services_); }

}  // namespace mivo
