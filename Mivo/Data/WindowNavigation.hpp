// WindowNavigation: the one owner of the window's navigation and selection: the sidebar item, the
// save shown (in the inspector, and as the library's current row), the multi-selection of saves
// with the order in which it was made, the range anchor, what the library inspector shows and the
// question handed to the Ask chat. The window controller and the library browser read and change
// it here and keep no copy; saves are named by id and each reader looks its records up. A
// different sidebar item clears the selection. Screens navigate through it as the QML singleton
// WindowNavigation of Mivo.Data (open a save, a note, a collection, a canvas; inspect a library
// category or resource) and read what they show from it; opening a save goes on to the window's
// WindowSaveOpener. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

#include "Data/QmlInstance.hpp"
#include "Data/SidebarItem.hpp"
#include "Data/WindowSaveOpener.hpp"

namespace mivo {

// What the library's inspector shows: a category, or a resource picked inside it. The category
// and resource records belong to the library views; here they travel as opaque values.
struct LibraryInspectorSelection {
  QString category;
  std::optional<QVariant> resource;  // none: the `folder` case
  bool isFolder() const { return !resource.has_value(); }
};

class WindowNavigation : public QObject {
  Q_OBJECT
  // The id in the chosen sidebar item of a canvas or a custom collection; empty for other items.
  Q_PROPERTY(QString canvasId READ canvasId NOTIFY sidebarItemChanged)
  Q_PROPERTY(QString collectionId READ collectionId NOTIFY sidebarItemChanged)
  // The tag of the chosen tag page, without "#"; empty for other items.
  Q_PROPERTY(QString tagName READ tagName NOTIFY sidebarItemChanged)
  // The library inspector's category and picked resource (undefined: the category's list).
  Q_PROPERTY(QString libraryInspectorCategory READ libraryInspectorCategory NOTIFY libraryInspectionChanged)
  Q_PROPERTY(QVariant libraryInspectorResource READ libraryInspectorResource NOTIFY libraryInspectionChanged)
  // A question another surface handed to the Ask chat; empty when none waits.
  Q_PROPERTY(QString pendingAskQuestion READ pendingAskQuestion NOTIFY pendingAskQuestionChanged)
  // How much of the window's bottom the shown page's own controls take (a message composer): the
  // window's bottom overlays, such as the clipboard prompt, stay above it. 0 when none.
  Q_PROPERTY(qreal bottomControlsHeight MEMBER bottomControlsHeight_ NOTIFY bottomControlsHeightChanged)

 public:
  struct Selection {
    std::optional<QString> shown;  // the id of the save shown
    QSet<QString> selected;        // the multi-selection
    QStringList recency;           // selected ids by when they were last clicked, the most recent last
    std::optional<QString> anchor;
    bool operator==(const Selection&) const = default;
  };
  // Puts ids in the order they are shown.
  using Order = std::function<QStringList(const QSet<QString>&)>;

  using QObject::QObject;

  const std::optional<SidebarItem>& sidebarItem() const { return sidebarItem_; }
  // False when it is the item already chosen; otherwise the selection is cleared as well.
  bool setSidebarItem(std::optional<SidebarItem> item);

  const Selection& selection() const { return selection_; }
  QString shownId() const { return selection_.shown.value_or(QString()); }
  void setSelection(Selection next);
  // Changes only the save shown.
  void setShown(std::optional<QString> id);
  void clearSelection() { setSelection({}); }
  bool isSelected(const QString& id) const { return selection_.selected.contains(id) || shownId() == id; }

  // The multi-selection in the installed order (text order when none is installed). The library
  // installs its visible order; whoever installs it removes it before it goes.
  QStringList orderedSelection() const;
  void setSelectionOrder(Order order) { order_ = std::move(order); }

  // A plain click showed a save: the window's inspector should show it.
  void requestInspector() { Q_EMIT inspectorRequested(); }

  // Where opening a save goes on to; none: opening a save does nothing. Whoever installs it
  // removes it before it goes.
  void setSaveOpener(WindowSaveOpener* opener) { opener_ = opener; }

  // --- navigation for screens
  // Shows the save, fetching it when the window has not loaded it.
  Q_INVOKABLE void openSave(const QString& id);
  Q_INVOKABLE void openSaveInInspector(const QString& id);
  Q_INVOKABLE void openNote(const QString& id) {
    setSidebarItem(SidebarItem::with(SidebarItem::Kind::note, id));
  }
  Q_INVOKABLE void openCollection(const QString& id) {
    setSidebarItem(SidebarItem::with(SidebarItem::Kind::customCollection, id));
  }
  Q_INVOKABLE void openCanvas(const QString& id) {
    setSidebarItem(SidebarItem::with(SidebarItem::Kind::canvas, id));
  }
  QString canvasId() const { return payloadOf(SidebarItem::Kind::canvas); }
  QString collectionId() const { return payloadOf(SidebarItem::Kind::customCollection); }
  QString tagName() const { return payloadOf(SidebarItem::Kind::tag); }

  // --- the library inspector: showing a category or a resource clears the save shown and asks
  // for the inspector.
  Q_INVOKABLE void inspectLibraryCategory(const QString& category);
  // An undefined resource goes back to the category's list.
  Q_INVOKABLE void inspectLibraryResource(const QString& category, const QVariant& resource);
  void clearLibraryInspection();
  const std::optional<LibraryInspectorSelection>& libraryInspection() const { return inspection_; }
  QString libraryInspectorCategory() const { return inspection_ ? inspection_->category : QString(); }
  QVariant libraryInspectorResource() const {
    return inspection_ ? inspection_->resource.value_or(QVariant()) : QVariant();
  }

  // --- the question handed to the Ask chat
  QString pendingAskQuestion() const { return pendingAskQuestion_.value_or(QString()); }
  void setPendingAskQuestion(QString question);
  // The chat took it.
  Q_INVOKABLE void clearPendingAskQuestion();

 Q_SIGNALS:
  void bottomControlsHeightChanged();
  void sidebarItemChanged();
  // `touched` holds every id whose selected or shown state may have changed.
  void selectionChanged(const QSet<QString>& touched);
  void inspectorRequested();
  void libraryInspectionChanged();
  void pendingAskQuestionChanged();

 private:
  QString payloadOf(SidebarItem::Kind kind) const {
    return sidebarItem_ && sidebarItem_->is(kind) ? sidebarItem_->payload : QString();
  }
  void inspect(LibraryInspectorSelection selection);

  std::optional<SidebarItem> sidebarItem_ = SidebarItem::plain(SidebarItem::Kind::home);
  Selection selection_;
  Order order_;
  WindowSaveOpener* opener_ = nullptr;
  std::optional<LibraryInspectorSelection> inspection_;
  std::optional<QString> pendingAskQuestion_;
  qreal bottomControlsHeight_ = 0;
};

// The navigation as QML's singleton WindowNavigation: the instance the composition root built.
struct WindowNavigationQml {
  Q_GADGET
  QML_FOREIGN(mivo::WindowNavigation)
  QML_NAMED_ELEMENT(WindowNavigation)
  QML_SINGLETON

 public:
  static WindowNavigation* create(QQmlEngine* engine, QJSEngine*) {
    return qmlForeignInstance<WindowNavigation>(engine);
  }
};

}  // namespace mivo
