#include "Bookmarks/AccountBoundPart.hpp"

#include <QLoggingCategory>

#include "Bookmarks/BookmarkServiceError.hpp"
#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"

namespace mivo {

QCoro::Task<std::optional<QString>> AccountBoundPart::accountNow() {
  // As the request layer reads it: a self-hosted run's token as this process last read or wrote
  // it answers without a turn of the pool (each page of a load checks the account twice).
  const AccountRead read = co_await bound(client_.readAccount());
  co_return read.accountID;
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
