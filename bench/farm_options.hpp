#pragma once

#include <map>
#include <string>

// The farm's command line.
namespace bench {

// What the farm generates and runs.
struct FarmOptions {
  int latencyMs = 50;
  int feeds = 50;
  int itemsPerFeed = 50;
  int leagues = 100;
  int weeks = 5;
  int fixtures = 10;  // a round of a 20-club league
  int dates = 3;      // Friday to Sunday
  int pageKb = 150;
  int serverThreads = 8;  // FakeWeb's event loops
  bool news = true;
  bool schedule = true;
  bool calibration = true;
  bool calibrationOnly = false;
  bool teamIndex = false;  // an expression index that serves the team lookup (the schema is not ours)
  std::map<std::string, std::string> childEnv;  // extra variables for the program, for experiments
  // A hostile page kind (bench/hostile.hpp) served in place of every article: the largest page of
  // it that the parser reads, to measure what fifty workers hold at once.
  std::string articlePage;
};

// The options of the command line; a wrong one ends the process with status 2 and the usage.
FarmOptions ParseFarmOptions(int argc, char** argv);

}  // namespace bench
