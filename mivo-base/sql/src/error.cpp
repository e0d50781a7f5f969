/*
 * Turns a Failure into a thrown Error, so it never returns.
 */
#include "mivo_sql/error.hpp"

namespace mivo_sql {

void raise_error(const Failure& failure) { throw Error(failure); }

}  // namespace mivo_sql
