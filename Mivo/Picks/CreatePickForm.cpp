/*
 * Turns the sheet's entries into one awaited create request. Each entriesChanged re-announces
 * canCreate and, while nothing is being sent, draws a new key; createTask() then sends the draft
 * under the current key and ends in either created() or an error text with sending allowed again.
 */
#include "Picks/CreatePickForm.hpp"

#include "Bookmarks/BookmarkPicks.hpp"
#include "Data/PendingCreates.hpp"
#include "Picks/PickTexts.hpp"

namespace mivo {

CreatePickForm::CreatePickForm(QObject* parent)
    : QObject(parent), emoji_(picks::defaultEmoji()), key_(PendingCreates::newKey()) {
  connect(this, &CreatePickForm::entriesChanged, this, &CreatePickForm::stateChanged);
  // "Try again" of the same entries is the same action; an edit between sends is a new one.
  connect(this, &CreatePickForm::entriesChanged, this, [this] {
    if (!creating_) key_ = PendingCreates::newKey();
  });
}

bool CreatePickForm::canCreate() const { return service_ && picks::canCreate(title_, emoji_, creating_); }

void CreatePickForm::create() { auto task = createTask(); }

QCoro::Task<void> CreatePickForm::createTask() {
  if (!canCreate()) co_return;
  creating_ = true;
  error_.clear();
  emit stateChanged();
  BookmarkPicks& picks = service_->pickLists();
  PickDraft draft =
      picks::draft(title_, description_, emoji_, isPublic_, isSealed_, service_->isSelfHosted());
  draft.requestKey = key_;
  // The form may be destroyed while the request waits. The pointer then reads null, and no member
  // may be touched after the await.
  QPointer<CreatePickForm> self(this);
  std::optional<VornPick> made;
  try {
    made = co_await picks.createPick(std::move(draft));
  } catch (...) {
  }
  if (!self) co_return;
  // creating_ stays true after a success, so canCreate() keeps refusing a second send from this
  // form.
  if (made) {
    emit created();
    co_return;
  }
  creating_ = false;
  error_ = QString::fromLatin1(kCreateError);
  emit stateChanged();
}

}  // namespace mivo
