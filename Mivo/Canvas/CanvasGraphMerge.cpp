/*
 * Merges cards first and connections second, because a connection stays only if both its ends are
 * among the merged cards. Records are matched by id through lookup tables that point into the
 * three input graphs. Cards present on both sides go through mergeNode(), field by field for place
 * and look and as one unit for content; records present on one side at most go through keptOf().
 * Copies made for clashing content wait in their own list and are appended after the other cards.
 */
#include "Canvas/CanvasGraphMerge.hpp"

#include <QHash>
#include <QSet>
#include <optional>

namespace mivo::canvasmerge {

namespace {

constexpr double kCopyGap = 24;

// The pointers lead into `items`, which must outlive the table unchanged. If an id occurs twice,
// the later record wins.
template <class T>
QHash<QString, const T*> byId(const std::vector<T>& items) {
  QHash<QString, const T*> out;
  for (const T& item : items) out.insert(item.id, &item);
  return out;
}

// One field of a record both sides kept: the side that changed it, else `local` on a clash.
template <class T>
void takeChanged(T& into, const T& base, const T& local, const T& remote) {
  // With base 10, local 10 and remote 30 the result is 30; with local 20 and remote 30 it is 20.
  into = local == base ? remote : local;
}

// The fields that are compared and taken over together, so a merged card does not get its kind
// from one side and its text from the other.
struct Content {
  CanvasNode::Kind kind;
  std::optional<QString> refId, text, shapeKind;
  std::optional<std::vector<CanvasPoint>> strokePoints;
  friend bool operator==(const Content&, const Content&) = default;
};

Content contentOf(const CanvasNode& node) {
  return {node.kind, node.refId, node.text, node.shapeKind, node.strokePoints};
}

void setContent(CanvasNode& node, const Content& content) {
  node.kind = content.kind;
  node.refId = content.refId;
  node.text = content.text;
  node.shapeKind = content.shapeKind;
  node.strokePoints = content.strokePoints;
}

// A card both sides kept: the merged card, and the copy holding this application's content when
// both changed it differently.
std::pair<CanvasNode, std::optional<CanvasNode>> mergeNode(const CanvasNode& base, const CanvasNode& local,
                                                           const CanvasNode& remote,
                                                           const std::function<QString()>& newId) {
  // Starting from the server's card means that a field not treated below keeps the server's value,
  // the content included.
  CanvasNode out = remote;
  takeChanged(out.x, base.x, local.x, remote.x);
  takeChanged(out.y, base.y, local.y, remote.y);
  takeChanged(out.width, base.width, local.width, remote.width);
  takeChanged(out.height, base.height, local.height, remote.height);
  takeChanged(out.colorHex, base.colorHex, local.colorHex, remote.colorHex);
  takeChanged(out.strokeWidth, base.strokeWidth, local.strokeWidth, remote.strokeWidth);
  takeChanged(out.fontSize, base.fontSize, local.fontSize, remote.fontSize);
  const Content was = contentOf(base), mine = contentOf(local), theirs = contentOf(remote);
  // Nothing to rescue: the content is unchanged here, or both sides wrote the same.
  if (mine == was || mine == theirs) return {out, std::nullopt};
  if (theirs == was) {
    setContent(out, mine);
    return {out, std::nullopt};
  }
  CanvasNode copy = out;
  setContent(copy, mine);
  copy.id = newId();
  // x is a centre and the copy has the merged card's width, so the two edges end up 24 apart. A
  // card at x 100 and 200 wide ends at 200; its copy is centred at 324 and begins at 224.
  copy.x = out.x + out.width + kCopyGap;
  return {out, copy};
}

// A record one side may have removed: what stays of it, if anything.
template <class T>
std::optional<T> keptOf(const T* base, const T* local, const T* remote) {
  // Without a base the record is an addition and is kept. With one, a missing side means a
  // removal, which wins only if the other side left the record as it was. Callers deal with
  // records present on both sides beforehand.
  if (!base) return local ? std::optional<T>(*local) : (remote ? std::optional<T>(*remote) : std::nullopt);
  if (!local && !remote) return std::nullopt;
  if (!local) return *remote == *base ? std::nullopt : std::optional<T>(*remote);
  return *local == *base ? std::nullopt : std::optional<T>(*local);
}

}  // namespace

Graph of(const MivoCanvas& canvas) {
  // Absent connections become an empty list, so both forms compare equal as graphs.
  return {canvas.nodes, canvas.connections.value_or(std::vector<CanvasConnection>{})};
}

Graph merge(const Graph& base, const Graph& local, const Graph& remote,
            const std::function<QString()>& newId) {
  const auto baseNodes = byId(base.nodes), localNodes = byId(local.nodes), remoteNodes = byId(remote.nodes);
  Graph out;
  std::vector<CanvasNode> copies;
  const auto place = [&](const QString& id) {
    const CanvasNode* was = baseNodes.value(id, nullptr);
    const CanvasNode* mine = localNodes.value(id, nullptr);
    const CanvasNode* theirs = remoteNodes.value(id, nullptr);
    if (mine && theirs) {
      if (!was) {  // the same id added on both sides: an empty card as the common ground
        // Place and look are taken from the server's card, so any local value that differs counts
        // as changed and wins. The content is blank except for the kind: if one side is still an
        // empty card of that kind, the other's text is taken without a copy, while two different
        // texts produce one.
        CanvasNode blank = *theirs;
        setContent(blank, Content{theirs->kind, {}, {}, {}, {}});
        auto [merged, copy] = mergeNode(blank, *mine, *theirs, newId);
        out.nodes.push_back(std::move(merged));
        if (copy) copies.push_back(std::move(*copy));
        return;
      }
      auto [merged, copy] = mergeNode(*was, *mine, *theirs, newId);
      out.nodes.push_back(std::move(merged));
      if (copy) copies.push_back(std::move(*copy));
      return;
    }
    if (auto kept = keptOf(was, mine, theirs)) out.nodes.push_back(std::move(*kept));
  };
  QSet<QString> seen;
  // This order sets the order of the result. Ids first met in `base` are missing on both sides,
  // and keptOf() returns nothing for them.
  for (const std::vector<CanvasNode>* side : {&remote.nodes, &local.nodes, &base.nodes}) {
    for (const CanvasNode& node : *side) {
      if (seen.contains(node.id)) continue;
      seen.insert(node.id);
      place(node.id);
    }
  }
  for (CanvasNode& copy : copies) out.nodes.push_back(std::move(copy));

  // Built only now that the list of cards is complete.
  QSet<QString> ends;
  for (const CanvasNode& node : out.nodes) ends.insert(node.id);
  const auto baseLinks = byId(base.connections), localLinks = byId(local.connections),
             remoteLinks = byId(remote.connections);
  QSet<QString> seenLinks;
  const auto link = [&](const QString& id) {
    if (seenLinks.contains(id)) return;
    seenLinks.insert(id);
    const CanvasConnection* was = baseLinks.value(id, nullptr);
    const CanvasConnection* mine = localLinks.value(id, nullptr);
    const CanvasConnection* theirs = remoteLinks.value(id, nullptr);
    std::optional<CanvasConnection> kept;
    if (mine && theirs)
      kept = was && *mine == *was ? *theirs : *mine;
    else
      kept = keptOf(was, mine, theirs);
    if (kept && ends.contains(kept->fromNodeId) && ends.contains(kept->toNodeId))
      out.connections.push_back(std::move(*kept));
  };
  for (const CanvasConnection& c : remote.connections) link(c.id);
  for (const CanvasConnection& c : local.connections) link(c.id);
  for (const CanvasConnection& c : base.connections) link(c.id);
  return out;
}

}  // namespace mivo::canvasmerge
