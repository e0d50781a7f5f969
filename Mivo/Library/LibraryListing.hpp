// LibraryListing: what the library lists and how far its loading got: the sidebar place and its
// title, the number of visible saves and the count line, the gallery's strip of the first cards,
// whether a refresh runs, whether the first load has ended and the source's status note. The
// library browser calls refresh() after it changed the visible saves; the loading state follows
// the source by itself. Each property notifies on its own signal, only when its value changed.
// QML reaches it as the library browser's `listing`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "Data/WindowNavigation.hpp"
#include "Library/LibraryActions.hpp"
#include "Library/LibraryQuery.hpp"
#include "Library/LibrarySaveSource.hpp"
#include "Library/VisibleSavesModel.hpp"

namespace mivo {

class LibraryListing : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The library browser owns its listing.")
  Q_PROPERTY(QString sidebarCase READ sidebarCase NOTIFY sidebarCaseChanged)
  Q_PROPERTY(QString libraryTitle READ libraryTitle NOTIFY libraryTitleChanged)
  // The count line follows the count one for one, so both notify on visibleCountChanged.
  Q_PROPERTY(int visibleCount READ visibleCount NOTIFY visibleCountChanged)
  Q_PROPERTY(QString savedCountText READ savedCountText NOTIFY visibleCountChanged)
  Q_PROPERTY(QVariantList galleryStrip READ galleryStrip NOTIFY galleryStripChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
  Q_PROPERTY(QString statusNote READ statusNote NOTIFY statusNoteChanged)
  // What the list says when it shows no save: why it is empty (the load failed, a search or a
  // filter hides every save, or nothing is saved yet), and whether it offers "Clear filters".
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY emptyStateChanged)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY emptyStateChanged)
  Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY emptyStateChanged)
  Q_PROPERTY(bool emptyOffersClear READ emptyOffersClear NOTIFY emptyStateChanged)
  Q_PROPERTY(bool emptyIsFailure READ emptyIsFailure NOTIFY emptyStateChanged)

 public:
  static constexpr int kGalleryStripLimit = 8;

  LibraryListing(const LibrarySaveSource& source, const LibraryActions& actions,
                 const WindowNavigation& navigation, const VisibleSavesModel& model,
                 const LibraryQuery& query, QObject* parent = nullptr);

  QString sidebarCase() const;
  QString libraryTitle() const;
  int visibleCount() const { return model_.rowCount(); }
  // The visible saves' count; the library's size while the whole library is shown and only its
  // newest saves are loaded yet (see LibrarySaveSource::librarySize).
  QString savedCountText() const;
  // The first visible saves as cards: each role of the model by its name, and the row.
  QVariantList galleryStrip() const { return galleryStrip_; }
  bool isLoading() const { return source_.isLoading(); }
  bool hasLoaded() const { return source_.hasLoaded(); }
  QString statusNote() const { return source_.statusNote(); }

  enum class EmptyReason { nothingSaved, filtered, loadFailed };
  // A failed load with nothing loaded wins over the search and the filters: they hide nothing.
  EmptyReason emptyReason() const;
  // As of the last time no save showed.
  QString emptyTitle() const { return notified_.emptyTitle; }
  QString emptyMessage() const { return notified_.emptyMessage; }
  QString emptySymbol() const { return notified_.emptySymbol; }
  bool emptyOffersClear() const { return notified_.emptyReason == EmptyReason::filtered; }
  bool emptyIsFailure() const { return notified_.emptyReason == EmptyReason::loadFailed; }

  // Reads the place, the visible saves and the loading state again and notifies what changed.
  void refresh();

 Q_SIGNALS:
  void sidebarCaseChanged();
  void libraryTitleChanged();
  void visibleCountChanged();
  void galleryStripChanged();
  void isLoadingChanged();
  void hasLoadedChanged();
  void statusNoteChanged();
  void emptyStateChanged();

 private:
  QVariantList stripCards() const;
  // Whether the list shows every save it was given, unfiltered.
  bool showsWholeLibrary() const;
  void refreshLoadState();
  QString emptyTitleNow() const;
  QString emptyMessageNow() const;
  QString emptySymbolNow() const;

  const LibrarySaveSource& source_;
  const LibraryActions& actions_;
  const WindowNavigation& navigation_;
  const VisibleSavesModel& model_;
  const LibraryQuery& query_;
  QVariantList galleryStrip_;
  // The values last notified.
  struct Notified {
    QString sidebarCase;
    QString libraryTitle;
    int visibleCount = 0;
    QString savedCountText;
    bool isLoading = false;
    bool hasLoaded = false;
    QString statusNote;
    QString emptyTitle;
    QString emptyMessage;
    QString emptySymbol;
    EmptyReason emptyReason = EmptyReason::nothingSaved;
  } notified_;
};

}  // namespace mivo
