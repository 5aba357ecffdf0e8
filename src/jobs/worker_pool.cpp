/*
 * Turns a reported proxy outage into the process's last line, and closes the database pool as a
 * job's scope ends.
 */
#include "jobs/worker_pool.hpp"

#include "log/logger.hpp"
#include "postgres/store.hpp"
#include "requests/fetcher.hpp"

#include <optional>
#include <string>

namespace jobs {

void stopOnProxyOutage() {
  if (const std::optional<std::string> outage = requests::ProxyOutage()) {
    logging::Fatal(*outage);
  }
}

ClosePoolOnReturn::~ClosePoolOnReturn() {
  postgres::Close();
}

}  // namespace jobs
