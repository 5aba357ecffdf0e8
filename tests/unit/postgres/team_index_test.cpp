/*
 * Pins the exact SQL that TeamLookupIndexStatement builds for a host: an index on that host's
 * entry in names, under an index name derived from the host in lower case with punctuation turned
 * into underscores.
 */
#include "postgres/team_index.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TeamLookupIndexStatement, IndexesTheLookedUpKeyUnderANameMadeOfTheHost) {
  EXPECT_EQ(
      postgres::TeamLookupIndexStatement("www.scores.example"),
      "CREATE INDEX CONCURRENTLY IF NOT EXISTS mainapp_team_names_www_scores_example_idx ON mainapp_team "
      "((names->>'www.scores.example'));");
  // The key is the host byte for byte, quoted as an SQL literal; the name is a plain identifier.
  EXPECT_EQ(postgres::TeamLookupIndexStatement("Www.Sc'ores:8443"),
            "CREATE INDEX CONCURRENTLY IF NOT EXISTS mainapp_team_names_www_sc_ores_8443_idx ON mainapp_team "
            "((names->>'Www.Sc''ores:8443'));");
}

TEST(TeamLookupIndexStatement, CutsTheNameWhereTheServerWould) {
  const std::string host = std::string(80, 'a') + ".example";
  const std::string statement = postgres::TeamLookupIndexStatement(host);
  // PostgreSQL keeps 63 bytes of a name. The prefix takes 19, which leaves 44 of the 80 letters
  // and drops the _idx ending; the key keeps the whole host.
  const std::string name = "mainapp_team_names_" + std::string(63 - 19, 'a');
  EXPECT_EQ(statement, "CREATE INDEX CONCURRENTLY IF NOT EXISTS " + name + " ON mainapp_team ((names->>'" +
                           host + "'));");
}

}  // namespace
