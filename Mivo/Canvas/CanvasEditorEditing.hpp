// CanvasEditorEditing: what the canvas editor edits in place: the text of a text card or a label
// (the node and the draft), or a connection's label (the connection and its draft), with where
// the field for it lies on the plane. Each property notifies on its own signal, only when it
// changed; changed() follows a change of what is edited. The editor writes a committed draft
// into the graph and calls refresh() after it changed the graph or the view. QML reaches it as
// the editor's `editing`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QRectF>
#include <QString>

#include "Canvas/CanvasEditorGraph.hpp"
#include "Canvas/CanvasEditorViewport.hpp"

namespace mivo {

class CanvasEditorEditing : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The canvas editor owns its editing.")
  Q_PROPERTY(QString editingTextNodeId READ editingTextNodeId NOTIFY editingTextNodeIdChanged)
  // "text" (the text card editor), "label" (the inline label field) or "" while nothing is edited.
  Q_PROPERTY(QString editingKind READ editingKind NOTIFY editingKindChanged)
  Q_PROPERTY(
      QString editingTextDraft READ editingTextDraft WRITE setEditingTextDraft NOTIFY editingTextDraftChanged)
  // Plane rectangle of the node being edited.
  Q_PROPERTY(QRectF editingRect READ editingRect NOTIFY editingRectChanged)
  Q_PROPERTY(QString editingConnectionId READ editingConnectionId NOTIFY editingConnectionIdChanged)
  Q_PROPERTY(QString chipDraft READ chipDraft WRITE setChipDraft NOTIFY chipDraftChanged)
  // Plane rectangle of the field over the chip whose label is edited.
  Q_PROPERTY(QRectF chipEditRect READ chipEditRect NOTIFY chipEditRectChanged)

 public:
  // `graph` and `viewport` outlive the editing.
  CanvasEditorEditing(const CanvasEditorGraph& graph, const CanvasEditorViewport& viewport,
                      QObject* parent = nullptr);

  QString editingTextNodeId() const { return nodeId_; }
  QString editingKind() const { return kind_; }
  QString editingTextDraft() const { return draft_; }
  void setEditingTextDraft(const QString& text);
  QRectF editingRect() const { return rect_; }
  QString editingConnectionId() const { return connectionId_; }
  QString chipDraft() const { return chipDraft_; }
  void setChipDraft(const QString& text);
  QRectF chipEditRect() const { return chipRect_; }

  // Edits node `id` (none for "") from `draft`.
  void setEditing(const QString& id, const QString& draft);
  Q_INVOKABLE void beginTextEdit(const QString& id);
  Q_INVOKABLE void cancelTextEdit() { setEditing({}, draft_); }
  Q_INVOKABLE void beginChipEdit(const QString& connectionId);
  // Ends the edit of a connection's label; the draft stays for the editor to write.
  void endChipEdit();
  Q_INVOKABLE void cancelChipEdit();

  // Reads the kind and the fields' places again after a change of the graph or the view.
  void refresh();

 Q_SIGNALS:
  void editingTextNodeIdChanged();
  void editingKindChanged();
  void editingTextDraftChanged();
  void editingRectChanged();
  void editingConnectionIdChanged();
  void chipDraftChanged();
  void chipEditRectChanged();
  void changed();

 private:
  QString readKind() const;
  QRectF readRect() const;
  QRectF readChipRect() const;

  const CanvasEditorGraph& graph_;
  const CanvasEditorViewport& viewport_;
  QString nodeId_, draft_, kind_;
  QString connectionId_, chipDraft_;
  QRectF rect_, chipRect_;
};

}  // namespace mivo
