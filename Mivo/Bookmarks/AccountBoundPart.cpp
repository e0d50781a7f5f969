#include "Bookmarks/AccountBoundPart.hpp"

#include <QLoggingCategory>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/OffMain.hpp"

namespace mivo {

QCoro::Task<std::optional<QString>> AccountBoundPart::accountNow() {
  const BackendContext context = client_.context();
  auto read = [context] { return currentAccountID(context); };
  co_return co_await bound(offMain(client_.pool(), std::move(read)));
}

QCoro::Task<QString> AccountBoundPart::requireAccount() {
  const std::optional<QString> account = co_await accountNow();
  if (!account) throw BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated);
  co_return *account;
}

QCoro::Task<bool> AccountBoundPart::stillAccount(QString userID) {
  const std::optional<QString> account = co_await accountNow();
  const bool same = account && *account == userID;
  co_return same;
}

QCoro::Task<void> AccountBoundPart::guardAccount(QString userID) {
  const bool still = co_await stillAccount(userID);
  if (!still) throw BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated);
}

void logBookmarkFailure(const char* format, const std::exception_ptr& error) {
  qCCritical(AppLog::data, format, qUtf8Printable(localizedDescription(error)));
}

void logBookmarkDomainFailure(const char* format, const std::exception_ptr& error) {
  const auto [domain, code] = errorDomainAndCode(error);
  qCCritical(AppLog::data, format, qUtf8Printable(domain), code);
}

}  // namespace mivo
