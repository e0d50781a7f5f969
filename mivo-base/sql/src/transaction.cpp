/*
 * Issues BEGIN, COMMIT and ROLLBACK, asking the connection whether a transaction is still open.
 */
#include "mivo_sql/transaction.hpp"

namespace mivo_sql {

Transaction::Transaction(Connection& connection, Begin begin) : connection_(connection) {
  connection_.exec(begin == Begin::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  if (!done_ && connection_.in_transaction())
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  connection_.exec("COMMIT");
  // Reached only if COMMIT succeeded; otherwise the destructor still rolls back.
  done_ = true;
}

}  // namespace mivo_sql
