// LibrarySaveOperations: what the library does to its saves besides selecting them: the context
// menu (open, copy the link, delete), the single delete and its confirmation, and for the
// multi-selection "Open All" (at most kOpenBatchSize links per confirmation) and the bulk delete
// with its confirmation and progress. Each property notifies on its own signal, only when its
// value changed; the library browser calls refresh() when the selection or the loaded saves
// changed. Failures show as toasts through LibraryActions. QML reaches it as the library
// browser's `operations`. Main thread only; its tasks stop quietly when it is gone.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>

#include "Data/WindowNavigation.hpp"
#include "Library/LibraryActions.hpp"
#include "Library/LibrarySelection.hpp"
#include "Library/VisibleSavesModel.hpp"

namespace mivo {

class LibrarySaveOperations : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The library browser owns its operations.")
  Q_PROPERTY(
      QString pendingBookmarkDeleteID READ pendingBookmarkDeleteID NOTIFY pendingBookmarkDeleteIDChanged)
  Q_PROPERTY(
      bool showBulkOpenConfirmation READ showBulkOpenConfirmation NOTIFY showBulkOpenConfirmationChanged)
  Q_PROPERTY(bool showBulkDeleteConfirmation READ showBulkDeleteConfirmation NOTIFY
                 showBulkDeleteConfirmationChanged)
  Q_PROPERTY(bool isBulkDeleteInFlight READ isBulkDeleteInFlight NOTIFY isBulkDeleteInFlightChanged)
  Q_PROPERTY(bool canOpenAll READ canOpenAll NOTIFY canOpenAllChanged)
  Q_PROPERTY(QString bulkOpenButtonTitle READ bulkOpenButtonTitle NOTIFY bulkOpenButtonTitleChanged)
  Q_PROPERTY(QString bulkOpenMessage READ bulkOpenMessage NOTIFY bulkOpenMessageChanged)
  Q_PROPERTY(QString bulkDeleteButtonTitle READ bulkDeleteButtonTitle NOTIFY bulkDeleteButtonTitleChanged)

 public:
  // Links opened by one confirmation of "Open All"; the rest ask again.
  static constexpr int kOpenBatchSize = 20;
  static constexpr std::chrono::milliseconds kToastDuration{4000};

  LibrarySaveOperations(WindowNavigation& navigation, const VisibleSavesModel& model,
                        const LibrarySelection& selection, LibraryActions& actions,
                        QObject* parent = nullptr);

  // Context menu.
  Q_INVOKABLE void openInBrowser(int row);
  Q_INVOKABLE void copyLink(int row);
  Q_INVOKABLE void requestDelete(int row);

  // One save's delete.
  QString pendingBookmarkDeleteID() const { return pendingDelete_.value_or(QString()); }
  Q_INVOKABLE void dismissDeleteConfirmation();
  Q_INVOKABLE void confirmDelete();
  QCoro::Task<void> deleteBookmark(QString id);

  // The multi-selection's links and deletes.
  bool showBulkOpenConfirmation() const { return showBulkOpen_; }
  bool showBulkDeleteConfirmation() const { return showBulkDelete_; }
  bool isBulkDeleteInFlight() const { return bulkInFlight_; }
  bool canOpenAll() const { return !bulkInFlight_ && hasSelectedWebLink(); }
  // The web links of the multi-selection, in its visible order.
  QList<QUrl> selectedBookmarkURLs() const;
  QString bulkOpenButtonTitle() const;
  QString bulkOpenMessage() const;
  QString bulkDeleteButtonTitle() const;
  Q_INVOKABLE void askToOpenSelected();
  Q_INVOKABLE void askToDeleteSelected();
  Q_INVOKABLE void confirmBulkOpen();
  Q_INVOKABLE void confirmBulkDelete();
  Q_INVOKABLE void dismissBulkConfirmations();
  QCoro::Task<void> deleteSelectedBookmarks(QStringList ids);

  // Notifies what a change of the selection or of the loaded saves changed.
  void refresh();

 Q_SIGNALS:
  void pendingBookmarkDeleteIDChanged();
  void showBulkOpenConfirmationChanged();
  void showBulkDeleteConfirmationChanged();
  void isBulkDeleteInFlightChanged();
  void canOpenAllChanged();
  void bulkOpenButtonTitleChanged();
  void bulkOpenMessageChanged();
  void bulkDeleteButtonTitleChanged();

 private:
  // Whether a selected save, first loaded with its id, has a web link.
  bool hasSelectedWebLink() const;
  void warn(const QString& message);

  WindowNavigation& navigation_;
  const VisibleSavesModel& model_;
  const LibrarySelection& selection_;
  LibraryActions& actions_;

  std::optional<QString> pendingDelete_;
  bool showBulkOpen_ = false;
  QList<QUrl> pendingOpenURLs_;  // the links of an "Open All" not opened yet
  bool showBulkDelete_ = false;
  bool bulkInFlight_ = false;

  // The values last notified.
  struct Notified {
    QString pendingDelete;
    bool showBulkOpen = false;
    bool showBulkDelete = false;
    bool bulkInFlight = false;
    bool canOpenAll = false;
    QString bulkOpenButtonTitle;
    QString bulkOpenMessage;
    QString bulkDeleteButtonTitle;
  } notified_;
};

}  // namespace mivo
