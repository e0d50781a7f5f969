// A canvas of one text card ("text:pack", "Pack heavy") open in the composed window's canvas
// editor, and the other device's reads and writes of it through the server's API. Main thread.
#pragma once

#include <QQuickItem>
#include <QTest>
#include <QVariantMap>

#include "App/tests/ComposedApp.hpp"
#include "Canvas/CanvasEditorModel.hpp"
#include "Canvas/CanvasService.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "MainWindow/MainWindowController.hpp"

namespace mivo::testing {

inline const QString kCardId = QStringLiteral("text:pack");

inline CanvasEditorModel* canvasEditor(const RunningApp& running) {
  QQuickItem* view = findByType(running.window->contentItem(), "CanvasPage");
  return view ? qobject_cast<CanvasEditorModel*>(view->property("editor").value<QObject*>()) : nullptr;
}

// Makes the canvas and opens it; the editor once it shows the card, else none.
inline CanvasEditorModel* openCardCanvas(RunningApp& running, QString& id) {
  CanvasService& canvases = running.composition->canvases();
  id = await(canvases.createCanvas(QStringLiteral("Trip board")));
  CanvasNode card;
  card.id = kCardId;
  card.text = QStringLiteral("Pack heavy");
  card.width = 220;
  card.height = 96;
  (void)await(canvases.updateGraph(id, {card}, {}));
  running.composition->window().selectFromSidebar(QStringLiteral("canvas:") + id);
  CanvasEditorModel* board = nullptr;
  const bool shown = QTest::qWaitFor(
      [&] { return (board = canvasEditor(running)) && board->hasLoaded() && board->nodes().size() == 1; },
      15000);
  return shown ? board : nullptr;
}

// The server's copy of a canvas's data.
inline QVariantMap serverCanvas(V2DynamicAPI& api, const QString& id) {
  const QVariant answer = await(api.get(QStringLiteral("collections/canvases/records")));
  for (const QVariant& record : answer.toList())
    if (record.toMap().value(QStringLiteral("documentId")).toString() == id)
      return record.toMap().value(QStringLiteral("data")).toMap();
  return {};
}

// Another device rewrites the canvas's one card's text, keeping the rest of what it read.
inline void rewriteCard(V2DynamicAPI& api, const QString& id, const QString& text) {
  QVariantMap data = serverCanvas(api, id);
  QVariantList nodes = data.value(QStringLiteral("nodes")).toList();
  QVariantMap card = nodes.at(0).toMap();
  card.insert(QStringLiteral("text"), text);
  nodes[0] = card;
  data.insert(QStringLiteral("nodes"), nodes);
  await(api.patch(QStringLiteral("collections/canvases/records/") + id, {{QStringLiteral("data"), data}}));
}

}  // namespace mivo::testing
