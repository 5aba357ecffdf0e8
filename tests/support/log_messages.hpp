#pragma once

#include <string>
#include <vector>

namespace support {

// The messages of the program's log lines, each line checked for its date and time prefix.
std::vector<std::string> LogMessages(const std::string& err);

}  // namespace support
