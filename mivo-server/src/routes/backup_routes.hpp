// The backup routes under /v2/backup. Handlers run on the I/O thread and hand every backup
// operation to the blocking pool; each calls Respond exactly once.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "mivo_server/backup.hpp"
#include "mivo_server/routes.hpp"

namespace mivo_server::routes::backup {

void passphrase_generate(const ExchangePtr& ex, Respond respond);
void status(const ExchangePtr& ex, Respond respond);
void run(const ExchangePtr& ex, Respond respond);
void verify(const ExchangePtr& ex, Respond respond);
void restore(const ExchangePtr& ex, Respond respond);

// The body's "passphrase", untrimmed; 400 "passphrase is required" when it is not a string with
// a character other than white space.
[[nodiscard]] std::variant<std::string, envelope::ServerApiError> passphrase(const envelope::RequestIds& ids,
                                                                             const nlohmann::json& body);
envelope::ServerApiError map_error(const envelope::RequestIds& ids,
                                   const mivo_server::backup::BackupError& error);
nlohmann::json run_report_json(const mivo_server::backup::RunReport& report);
nlohmann::json restore_report_json(const mivo_server::backup::RestoreReport& report);

}  // namespace mivo_server::routes::backup
