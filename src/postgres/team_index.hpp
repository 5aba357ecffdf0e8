#pragma once

#include <string>
#include <string_view>

namespace postgres {

// The statement that lets the team lookup by site name ("names->>$1 = $2") use an index for
// host: an expression index on that one key, which serves the lookup because the store has it
// planned with the host bound each time. The schema is the web application's, so the program never runs
// it; an operator runs it once, outside a transaction block. The index name is made of the host.
std::string TeamLookupIndexStatement(std::string_view host);

}  // namespace postgres
