/*
 * Keeps a time debt per thread under one mutex: spent() adds a run's length, mine() pays the debt
 * down by share_ of the time gone by, never below zero, and may_start() agrees while it is at most
 * burst_.
 */
#include "mivo_server/inline_share.hpp"

#include <algorithm>

#include "mivo_base/mutex.hpp"

namespace mivo_server::routes {

InlineShare::Account& InlineShare::mine(Clock::time_point now) {
  auto [it, fresh] = accounts_.try_emplace(std::this_thread::get_id());
  Account& a = it->second;
  if (fresh || now <= a.paid_until) {
    if (fresh) a.paid_until = now;
    return a;
  }
  const decltype(a.owed) since = now - a.paid_until;
  a.owed = std::max(a.owed - since * share_, decltype(a.owed)(0));
  a.paid_until = now;
  return a;
}

bool InlineShare::may_start(Clock::time_point now) {
  mivo_base::MutexLock lock(mutex_);
  return mine(now).owed <= burst_;
}

void InlineShare::spent(Clock::time_point start, Clock::time_point end) {
  mivo_base::MutexLock lock(mutex_);
  mine(end).owed += end - start;
}

}  // namespace mivo_server::routes
