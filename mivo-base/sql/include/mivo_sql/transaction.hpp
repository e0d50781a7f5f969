// A transaction on a Connection, and queries read row by row: BEGIN when made, ROLLBACK when it
// goes uncommitted (the rollback's own failure dropped). Used on the thread that holds the connection.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "mivo_sql/connection.hpp"

namespace mivo_sql {

class Transaction {
 public:
  enum class Begin { Deferred, Immediate };
  explicit Transaction(Connection& connection, Begin begin = Begin::Deferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& connection_;
  bool done_ = false;
};

// Runs `body` inside one deferred transaction, committed when it returns.
template <class Body>
void in_transaction(Connection& connection, Body&& body) {
  Transaction tx(connection);
  std::forward<Body>(body)();
  tx.commit();
}

// The first row of a cached query with bound arguments ?1, ?2, ... read by `read`, if any.
template <class Read, class... Args>
auto one_row(Connection& c, const char* sql, Read read, const Args&... args)
    -> std::optional<decltype(read(std::declval<const Statement&>()))> {
  auto s = c.prepare(sql);
  int i = 0;
  (s.bind(++i, args), ...);
  if (!s.step()) return std::nullopt;
  return read(s);
}

// Every row of a cached query with bound arguments ?1, ?2, ...
template <class Read, class... Args>
auto all_rows(Connection& c, const char* sql, Read read, const Args&... args)
    -> std::vector<decltype(read(std::declval<const Statement&>()))> {
  auto s = c.prepare(sql);
  int i = 0;
  (s.bind(++i, args), ...);
  std::vector<decltype(read(std::declval<const Statement&>()))> out;
  while (s.step()) out.push_back(read(s));
  return out;
}

}  // namespace mivo_sql
