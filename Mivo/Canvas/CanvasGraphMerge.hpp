// canvasmerge::merge: one canvas's graph after two changes made from the same stored graph
// (`base`): this application's (`local`) and the one the server holds now (`remote`). What only
// one side changed comes from that side. A card both changed keeps each field only one side
// changed; where both moved, sized or coloured it, this application's values stay; where both
// wrote different content (text, kind, what it shows), the card keeps the server's and a copy of
// it beside the card holds this application's, so neither text is lost. A card or connection
// one side removed and the other changed stays; a connection whose end is gone goes. The
// server's order first, then what only this application added. Pure; any thread.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "Canvas/MivoCanvas.hpp"

namespace mivo::canvasmerge {

struct Graph {
  std::vector<CanvasNode> nodes;
  std::vector<CanvasConnection> connections;
  friend bool operator==(const Graph&, const Graph&) = default;
};

Graph of(const MivoCanvas& canvas);

// `newId` names each copy card.
Graph merge(const Graph& base, const Graph& local, const Graph& remote,
            const std::function<QString()>& newId);

}  // namespace mivo::canvasmerge
