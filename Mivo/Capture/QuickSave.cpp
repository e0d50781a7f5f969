/*
 * Turns the tab last reported to the bridge into a save and shows the outcome as a toast. `save`
 * decides at once whether there is a tab; the saving itself runs on in a coroutine that nobody
 * awaits, which therefore catches every exception of the save itself.
 */
#include "Capture/QuickSave.hpp"

#include <QPointer>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Capture/BrowserBridgeServer.hpp"
#include "Data/ToastManager.hpp"

namespace mivo {

namespace {

constexpr double kToastSeconds = 4;

}  // namespace

QuickSave::QuickSave(BrowserBridgeServer& bridge, SaveLink save, ToastManager& toasts, QObject* parent)
    : QObject(parent), bridge_(bridge), save_(std::move(save)), toasts_(toasts) {}

bool QuickSave::save() {
  const std::optional<BrowserBridgeServer::Tab>& tab = bridge_.currentTab();
  if (!tab) {
    toasts_.show(
        ToastStyle::info,
        bridge_.isAuthorized()
            ? QStringLiteral("No browser tab to save: the Mivo browser extension has not reported one yet.")
            : QStringLiteral("No browser tab to save: connect the Mivo browser extension first."),
        kToastSeconds);
    return false;
  }
  // The lambda captures nothing, since captures would die with the lambda object at the end of
  // this statement. Parameters are moved or copied into the coroutine's frame and last through the
  // wait.
  [](QPointer<QuickSave> self, SaveLink save, QString url) -> QCoro::Task<void> {
    std::optional<QString> failure;
    try {
      co_await save(url);
    } catch (...) {
      failure = localizedDescription(std::current_exception());
    }
    // This object may be gone after the wait, and the toasts are reached through it.
    if (!self) co_return;
    if (failure)
      self->toasts_.show(ToastStyle::error, QStringLiteral("Couldn't save the browser tab: ") + *failure,
                         kToastSeconds);
    else
      self->toasts_.show(ToastStyle::success, QStringLiteral("Saved to Mivo"), kToastSeconds);
  }(this, save_, tab->url);
  return true;
}

}  // namespace mivo
