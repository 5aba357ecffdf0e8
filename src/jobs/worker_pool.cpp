/*
 * Closes the database pool from a destructor, after the job's later locals.
 */
#include "jobs/worker_pool.hpp"

#include "postgres/store.hpp"

namespace jobs {

ClosePoolOnReturn::~ClosePoolOnReturn() {
  postgres::Close();
}

}  // namespace jobs
