#pragma once

#include <string>
#include <string_view>

namespace postgres {

// The statement that lets the team lookup by site name ("names->>$1 = $2") use an index for
// host: an expression index on that one key, which serves the prepared lookup because the server
// plans it with the host bound. The schema is the web application's, so the program never runs
// it; an operator runs it once, outside a transaction block. The index name is made of the host.
std::string TeamLookupIndexStatement(std::string_view host);

// The session option under which the lookup keeps using that index. The store prepares the lookup
// once per session; after a few runs on a small table the server may settle on a plan made
// without the host, which no expression index serves, and keep it while the table grows. With
// this option every run is planned with its values. For the program's sessions alone, in the
// PGOPTIONS variable of its environment.
inline constexpr const char* teamLookupPlanOption = "-c plan_cache_mode=force_custom_plan";

}  // namespace postgres
