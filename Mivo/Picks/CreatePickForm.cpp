#include "Picks/CreatePickForm.hpp"

#include "Bookmarks/BookmarkService.hpp"
#include "Picks/PickTexts.hpp"

namespace mivo {

CreatePickForm::CreatePickForm(QObject* parent) : QObject(parent), emoji_(picks::defaultEmoji()) {
  connect(this, &CreatePickForm::entriesChanged, this, &CreatePickForm::stateChanged);
}

bool CreatePickForm::canCreate() const { return service_ && picks::canCreate(title_, emoji_, creating_); }

void CreatePickForm::create() { auto task = createTask(); }

QCoro::Task<void> CreatePickForm::createTask() {
  if (!canCreate()) co_return;
  creating_ = true;
  error_.clear();
  emit stateChanged();
  BookmarkService& bookmarks = service_->bookmarks();
  PickDraft draft =
      picks::draft(title_, description_, emoji_, isPublic_, isSealed_, service_->isSelfHosted());
  QPointer<CreatePickForm> self(this);
  bool ok = true;
  try {
    co_await bookmarks.createPick(std::move(draft));
  } catch (...) {
    ok = false;
  }
  if (!self) co_return;
  if (ok) {
    emit created();
    co_return;
  }
  creating_ = false;
  error_ = QString::fromLatin1(kCreateError);
  emit stateChanged();
}

}  // namespace mivo
