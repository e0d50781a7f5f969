/*
 * Shows one canvas of the store as list rows and writes changes back through the store. reload
 * copies the canvas's nodes into nodes_; addItem and autoArrange build a changed set of nodes and
 * hand it to save, which leaves nodes_ alone. The rows follow when the service signals a change
 * and reload runs again. Saving and arranging run as detached coroutines, so they hold guarded
 * pointers and check that the model still exists after a wait.
 */
#include "Canvas/CanvasDocumentModel.hpp"

#include <algorithm>
#include <optional>

#include "Canvas/CanvasArranger.hpp"
#include "Data/ServiceError.hpp"
#include "Shell/Console.hpp"

namespace mivo {

CanvasDocumentModel::CanvasDocumentModel(QObject* parent) : QAbstractListModel(parent) {}

std::optional<CanvasNode> CanvasDocumentModel::cardFor(const QString& refId, CanvasNode::Kind kind,
                                                       const std::vector<CanvasNode>& nodes) {
  CanvasNode card;
  // The id is built from kind and refId, so the same item always gets the same id and the search
  // below finds a duplicate without comparing the two fields.
  card.id = rawValue(kind) + QLatin1Char(':') + refId;
  if (std::any_of(nodes.begin(), nodes.end(), [&card](const CanvasNode& n) { return n.id == card.id; }))
    return std::nullopt;
  card.kind = kind;
  card.refId = refId;
  card.width = CanvasArranger::kCardWidth;
  card.height = CanvasArranger::kCardHeight;
  // y is a card's centre, so half heights are added on both sides of the gap. One card at y 0 with
  // height 96 has its lower edge at 48, and the new centre is 48 + 14 + 48 = 110, which equals the
  // arranger's row spacing.
  if (!nodes.empty()) {
    double lowest = nodes.front().y + nodes.front().height / 2;
    for (const CanvasNode& n : nodes) lowest = std::max(lowest, n.y + n.height / 2);
    card.y = lowest + 14 + card.height / 2;
  }
  return card;
}

void CanvasDocumentModel::setService(CanvasService* service) {
  if (service_ == service) return;
  // Without this, the previous service's signals would go on resetting this model.
  if (service_) disconnect(service_, nullptr, this, nullptr);
  service_ = service;
  if (service_) {
    connect(service_, &CanvasService::canvasesChanged, this, &CanvasDocumentModel::reload);
    connect(service_, &CanvasService::libraryChanged, this, &CanvasDocumentModel::reload);
  }
  Q_EMIT serviceChanged();
  reload();
}

void CanvasDocumentModel::setCanvasId(const QString& id) {
  // The prefix is 7 characters long, so "canvas:ab" and "ab" both become "ab" and switching
  // between the two forms causes no reload.
  const QString plain = id.startsWith(QLatin1String("canvas:")) ? id.mid(7) : id;
  if (id_ == plain) return;
  id_ = plain;
  reload();
}

bool CanvasDocumentModel::exists() const { return service_ && service_->canvasById(id_).has_value(); }

QString CanvasDocumentModel::title() const { return service_ ? service_->displayTitle(id_) : QString(); }

// Resets the whole list even if no node changed, because shown titles are computed from notes and
// bookmarks on each read and views must ask again after a library change. Without a service or a
// matching canvas the list becomes empty.
void CanvasDocumentModel::reload() {
  beginResetModel();
  const auto canvas = service_ ? service_->canvasById(id_) : std::nullopt;
  nodes_ = canvas ? canvas->nodes : std::vector<CanvasNode>{};
  endResetModel();
  Q_EMIT canvasChanged();
}

int CanvasDocumentModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant CanvasDocumentModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count() || !service_) return {};
  const CanvasNode& node = nodes_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case NodeIdRole:
      return node.id;
    case KindRole:
      return rawValue(node.kind);
    case Qt::DisplayRole:
    case TitleRole:
      return CanvasArranger::describe(node, service_->notes(), service_->bookmarks()).title;
    case IconRole:
      switch (node.kind) {
        case CanvasNode::Kind::note:
          return QStringLiteral("doc.text");
        case CanvasNode::Kind::bookmark:
          return QStringLiteral("bookmark");
        case CanvasNode::Kind::text:
          return QStringLiteral("text.alignleft");
        case CanvasNode::Kind::label:
          return QStringLiteral("tag");
        default:
          return QStringLiteral("scribble");
      }
    default:
      return {};
  }
}

QHash<int, QByteArray> CanvasDocumentModel::roleNames() const {
  return {{NodeIdRole, "nodeId"}, {KindRole, "kind"}, {TitleRole, "title"}, {IconRole, "icon"}};
}

void CanvasDocumentModel::setBusy(bool arranging, QString message) {
  arranging_ = arranging;
  message_ = std::move(message);
  Q_EMIT busyChanged();
}

// Replaces the canvas's nodes but passes its stored connections along, since updateGraph takes
// both; a canvas without connections sends an empty list.
void CanvasDocumentModel::save(std::vector<CanvasNode> nodes) {
  if (!service_) return;
  const auto canvas = service_->canvasById(id_);
  if (!canvas) return;
  // The lambda captures nothing: its closure is gone at the end of this statement, while
  // parameters are kept in the coroutine until it finishes.
  [](QPointer<CanvasDocumentModel> self, QPointer<CanvasService> service, QString id,
     std::vector<CanvasNode> graph,
     std::vector<CanvasConnection> connections) -> QCoro::Task<void> {
    std::optional<QString> failure;
    try {
      co_await service->updateGraph(id, std::move(graph), std::move(connections));
    } catch (const ServiceError& error) {
      failure = error.userMessage();
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    if (!failure) co_return;
    // A failure is logged even when the model is gone by now; only the message for the page needs
    // the model.
    consoleLine(QStringLiteral("[CanvasView] save failed: ") + *failure);
    if (self) self->setBusy(false, *failure);
  }(QPointer<CanvasDocumentModel>(this), service_, id_, std::move(nodes),
                                                canvas->connections.value_or(
                                                    std::vector<CanvasConnection>{}));
}

void CanvasDocumentModel::addItem(const QString& refId, const QString& kind) {
  const auto parsed = canvasNodeKind(kind);
  if (!parsed || (*parsed != CanvasNode::Kind::note && *parsed != CanvasNode::Kind::bookmark)) return;
  // An item already on the canvas yields no card, so nothing is saved and no message appears.
  const auto card = cardFor(refId, *parsed, nodes_);
  if (!card) return;
  std::vector<CanvasNode> nodes = nodes_;
  nodes.push_back(*card);
  save(std::move(nodes));
}

void CanvasDocumentModel::autoArrange() {
  // arranging_ stays set until the outcome arrives, which turns away a second request; fewer than
  // two cards leave nothing to group.
  if (arranging_ || nodes_.size() < 2 || !service_ || !service_->ask()) return;
  setBusy(true, {});
  [](QPointer<CanvasDocumentModel> self, QPointer<CanvasService> service,
     std::vector<CanvasNode> nodes) -> QCoro::Task<void> {
    const CanvasArrangeOutcome outcome = co_await CanvasArranger::arrange(
        std::move(nodes), service->notes(), service->bookmarks(), service->ask());
    if (!self) co_return;
    // This must come before save: it clears the message on success, and in the other order it
    // could wipe out a failure that save has just reported.
    self->setBusy(false, outcome.arranged ? QString() : outcome.message);
    if (outcome.arranged) self->save(outcome.cards);
  }(QPointer<CanvasDocumentModel>(this), service_, nodes_);
}

}  // namespace mivo
