// A scripted detail source for the detail page's tests: loaded saves by id, calls recorded, and
// each call held until `release()` when `holdCalls` is set, then failing when its failure flag
// was set at call time. Main thread.
#pragma once

#include <QStringList>
#include <stdexcept>
#include <vector>

#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Bookmarks/UserNoteEdit.hpp"
#include "Data/NextSignal.hpp"

namespace mivo::testing {

class DetailSourceFake : public BookmarkDetailSource {
  Q_OBJECT
 public:
  std::vector<Bookmark> loaded;
  bool holdCalls = false;
  bool failDetail = false, failDelete = false, failNote = false;
  QStringList calls;  // "detail:<id>", "delete:<id>", "note:<id>:<text>"

  std::optional<Bookmark> loadedBookmark(const QString& id) const override {
    for (const Bookmark& b : loaded) {
      if (b.id() == id) return b;
    }
    return std::nullopt;
  }
  QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) override {
    calls << QStringLiteral("detail:") + id;
    const bool fail = failDetail;
    co_await hold();
    if (fail) throw std::runtime_error("offline");
    auto found = loadedBookmark(id);
    if (!found) throw std::runtime_error("not found");
    co_return *found;
  }
  QCoro::Task<void> deleteBookmark(QString id) override {
    calls << QStringLiteral("delete:") + id;
    const bool fail = failDelete;
    co_await hold();
    if (fail) throw std::runtime_error("offline");
  }
  QCoro::Task<std::optional<QString>> updateUserNote(QString bookmarkID, RecordEdit edit) override {
    const std::optional<QString> note = userNoteOf(edit.changed());
    calls << QStringLiteral("note:") + bookmarkID + QLatin1Char(':') + note.value_or(QString());
    const bool fail = failNote;
    co_await hold();
    if (fail) throw std::runtime_error("offline");
    co_return note;
  }
  Q_INVOKABLE void releaseCalls() { Q_EMIT released(); }

 Q_SIGNALS:
  void released();

 private:
  QCoro::Task<void> hold() {
    if (holdCalls) co_await nextSignal(this, &DetailSourceFake::released);
  }
};

}  // namespace mivo::testing
