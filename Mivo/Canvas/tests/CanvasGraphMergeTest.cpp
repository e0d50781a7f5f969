// The merge of two changes of one canvas made from the same stored graph: what one side changed
// survives the other's, both texts stay where both wrote one, removals lose to changes.
#include <QTest>

#include "Canvas/CanvasGraphMerge.hpp"

using namespace mivo;
using canvasmerge::Graph;

namespace {

// The width of 200 enters the expected position of a conflict copy below, so changing it changes
// that row.
CanvasNode card(const QString& id, const QString& text, double x = 0, double y = 0) {
  CanvasNode node;
  node.id = id;
  node.kind = CanvasNode::Kind::text;
  node.text = text;
  node.x = x;
  node.y = y;
  node.width = 200;
  node.height = 80;
  return node;
}

CanvasConnection link(const QString& id, const QString& from, const QString& to,
                      std::optional<QString> label = std::nullopt) {
  return {id, from, to, std::move(label)};
}

// The common ancestor for every row: a change counts as one side's own only by comparison with
// this graph.
const Graph kBase{{card("a", "Pack heavy"), card("b", "Tickets", 300)}, {link("ab", "a", "b")}};

// Takes the graph by value, so each row edits its own copy and `kBase` stays intact.
Graph with(Graph graph, const std::function<void(Graph&)>& change) {
  change(graph);
  return graph;
}

// The reference points into `graph.nodes` and is valid only until that vector grows or shrinks. An
// unknown id throws, so a mistyped id in a row cannot pass as an unchanged graph.
CanvasNode& nodeOf(Graph& graph, const QString& id) {
  for (CanvasNode& node : graph.nodes)
    if (node.id == id) return node;
  throw std::runtime_error("no node");
}

// Lists nodes, then connections, in stored order, so the order of the merged graph is tested too.
// A missing text or label prints as empty, hence the trailing space in "ab:a>b ". Size and kind
// are not compared.
QStringList describe(const Graph& graph) {
  QStringList out;
  for (const CanvasNode& node : graph.nodes)
    out << QStringLiteral("%1:%2@%3,%4").arg(node.id, node.text.value_or(QString())).arg(node.x).arg(node.y);
  for (const CanvasConnection& c : graph.connections)
    out << QStringLiteral("%1:%2>%3 %4").arg(c.id, c.fromNodeId, c.toNodeId, c.label.value_or(QString()));
  return out;
}

}  // namespace

Q_DECLARE_METATYPE(Graph)

class CanvasGraphMergeTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void merges_data() {
    QTest::addColumn<Graph>("local");
    QTest::addColumn<Graph>("remote");
    QTest::addColumn<QStringList>("merged");
    // This touches only the position and `lighter` only the text, so the two rows that combine
    // them show that fields of one card merge separately.
    const auto moveA = [](Graph& g) { nodeOf(g, "a").x = 40, nodeOf(g, "a").y = 50; };
    const auto lighter = [](Graph& g) { nodeOf(g, "a").text = QStringLiteral("Pack lighter"); };
    QTest::newRow("nothing changed") << kBase << kBase << describe(kBase);
    QTest::newRow("a drag here, a text there: both")
        << with(kBase, moveA) << with(kBase, lighter)
        << QStringList{"a:Pack lighter@40,50", "b:Tickets@300,0", "ab:a>b "};
    QTest::newRow("a text here, a drag there: both")
        << with(kBase, lighter) << with(kBase, moveA)
        << QStringList{"a:Pack lighter@40,50", "b:Tickets@300,0", "ab:a>b "};
    // The copy stands at 0 + 200 + 24 = 224, leaving a gap of 24 beside the original. It follows
    // the existing cards and gets no connection of its own.
    QTest::newRow("two texts: the server's in the card, this one's in a copy beside it")
        << with(kBase, [](Graph& g) { nodeOf(g, "a").text = QStringLiteral("Pack nothing"); })
        << with(kBase, lighter)
        << QStringList{"a:Pack lighter@0,0", "b:Tickets@300,0", "copy1:Pack nothing@224,0", "ab:a>b "};
    QTest::newRow("the same text on both sides: one card")
        << with(kBase, lighter) << with(kBase, lighter)
        << QStringList{"a:Pack lighter@0,0", "b:Tickets@300,0", "ab:a>b "};
    // Local x 40 beats remote 900. Unlike two texts, two positions make no copy.
    QTest::newRow("both moved it: this application's place")
        << with(kBase, moveA) << with(kBase, [](Graph& g) { nodeOf(g, "a").x = 900; })
        << QStringList{"a:Pack heavy@40,50", "b:Tickets@300,0", "ab:a>b "};
    QTest::newRow("cards added on both sides: all of them, the server's first")
        << with(kBase, [](Graph& g) { g.nodes.push_back(card("mine", "Mine")); })
        << with(kBase, [](Graph& g) { g.nodes.push_back(card("theirs", "Theirs")); })
        << QStringList{"a:Pack heavy@0,0", "b:Tickets@300,0", "theirs:Theirs@0,0", "mine:Mine@0,0",
                       "ab:a>b "};
    // "a" is missing from the remote list and is added after it, so it now follows "b". The
    // connection was removed there and unchanged here, so its removal stands.
    QTest::newRow("removed there, changed here: it stays")
        << with(kBase, lighter)
        << with(kBase,
                [](Graph& g) {
                  std::erase_if(g.nodes, [](const CanvasNode& n) { return n.id == "a"; });
                  g.connections.clear();
                })
        << QStringList{"b:Tickets@300,0", "a:Pack lighter@0,0"};
    QTest::newRow("removed here, unchanged there: it goes with its connection") << with(kBase, [](Graph& g) {
      // The local graph still holds "ab", now pointing at a missing card; the merge must drop it
      // although neither side removed it.
      std::erase_if(g.nodes, [](const CanvasNode& n) { return n.id == "b"; });
    }) << kBase << QStringList{"a:Pack heavy@0,0"};
    QTest::newRow("removed there, unchanged here: it goes") << kBase << with(kBase, [](Graph& g) {
      g.nodes.pop_back();
      g.connections.clear();
    }) << QStringList{"a:Pack heavy@0,0"};
    QTest::newRow("a label here, a new connection there: both")
        << with(kBase, [](Graph& g) { g.connections[0].label = QStringLiteral("then"); })
        << with(kBase, [](Graph& g) { g.connections.push_back(link("ba", "b", "a")); })
        << QStringList{"a:Pack heavy@0,0", "b:Tickets@300,0", "ab:a>b then", "ba:b>a "};
  }
  void merges() {
    QFETCH(Graph, local);
    QFETCH(Graph, remote);
    // Starts at zero for each row, so the first copy is "copy1" and the expected ids are
    // predictable.
    int copies = 0;
    const Graph merged = canvasmerge::merge(kBase, local, remote,
                                            [&copies] { return QStringLiteral("copy%1").arg(++copies); });
    QTEST(describe(merged), "merged");
  }
};

// The merge needs no window, so this runs with a core application and without a display.
QTEST_GUILESS_MAIN(CanvasGraphMergeTest)
#include "CanvasGraphMergeTest.moc"
