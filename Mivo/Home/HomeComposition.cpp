/*
 * Builds the recogniser first and then the home services that borrow it by raw pointer, so the
 * recogniser has to outlive them; declaring speech_ before home_ makes destruction run in the
 * matching reverse order.
 */
#include "Home/HomeComposition.hpp"

#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "Home/PocketSphinxSpeechRecognizer.hpp"
#include "LocalAI/PocketSphinxDecoder.hpp"

namespace mivo {

HomeComposition::HomeComposition(Context context)
    : speech_(std::make_unique<PocketSphinxSpeechRecognizer>(PocketSphinxDecoder::defaultModelFolder())) {
  home_ = std::make_unique<HomeServices>(HomeServices::Context{
      context.ask, context.saves, context.feed, context.writes, context.notes, context.toasts,
      std::move(context.navigation), nullptr, speech_.get(), std::move(context.generateMap)});
}

HomeComposition::~HomeComposition() = default;

void HomeComposition::exposeTo(QQmlEngine& engine) { provideToQml(engine, *home_); }

}  // namespace mivo
