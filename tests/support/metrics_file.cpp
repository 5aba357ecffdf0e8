/*
 * Turns metrics text into a map from each sample's name and label text to its number, and splits
 * such a map by whether a key has a site label. Parsing goes line by line, with the last TYPE line
 * deciding which metric's samples may follow. Breaches are recorded as non-fatal failures, so
 * reading continues and the caller still gets a map.
 */
#include "support/metrics_file.hpp"

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

namespace support {

std::map<std::string, double> ReadMetrics(const std::string& text, const std::string& job) {
  static const std::regex help(R"re(^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) \S.*$)re");
  static const std::regex type(R"re(^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (gauge|counter)$)re");
  static const std::regex sample(R"re(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[^}]*\}) (\S+)$)re");
  static const std::regex labels(
      R"re(^\{job="([a-z]+)"(,site="[^"\\]+")?(,(stage|code_class|field)="[a-z0-9]+")?\}$)re");
  std::map<std::string, double> samples;
  EXPECT_TRUE(!text.empty() && text.back() == '\n') << "the file does not end with a line feed:\n" << text;
  std::set<std::string> described;  // names whose HELP has been read
  std::set<std::string> typed;
  std::string current;  // the metric whose samples may follow
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, help)) {
      EXPECT_TRUE(described.insert(m[1]).second) << "second HELP: " << line;
      // Empty until the TYPE line sets it, so a sample placed between HELP and TYPE fails the
      // group check.
      current.clear();
    } else if (std::regex_match(line, m, type)) {
      EXPECT_TRUE(described.count(m[1]) == 1) << "TYPE before HELP: " << line;
      EXPECT_TRUE(typed.insert(m[1]).second) << "second TYPE: " << line;
      current = m[1];
    } else if (std::regex_match(line, m, sample)) {
      EXPECT_EQ(m[1].str(), current) << "sample outside its metric's group: " << line;
      const std::string labelText = m[2];
      std::smatch l;
      const bool labelled = std::regex_match(labelText, l, labels);
      EXPECT_TRUE(labelled) << "labels other than job, site, stage, code_class and field: " << line;
      if (labelled) {
        EXPECT_EQ(l[1].str(), job) << line;
      }
      const std::string value = m[3];
      char* end = nullptr;
      // strtod stops at the first character it cannot use: for "12x" end points at the x and the
      // check fails.
      const double number = std::strtod(value.c_str(), &end);
      EXPECT_TRUE(end != value.c_str() && *end == '\0') << "value is no number: " << line;
      // The label text stays verbatim, so lookups must use the same label order; a duplicate keeps
      // its first value.
      EXPECT_TRUE(samples.emplace(m[1].str() + labelText, number).second) << "second sample: " << line;
    } else {
      ADD_FAILURE() << "not an exposition line: \"" << line << "\"";
    }
  }
  return samples;
}

std::map<std::string, double> OnlySamples(const std::map<std::string, double>& samples, Labelled which) {
  std::map<std::string, double> out;
  for (const auto& [key, value] : samples) {
    // Compares two bools: a key without a site gives false, which matches only notBySite.
    if ((key.find(",site=\"") != std::string::npos) == (which == Labelled::bySite)) {
      out.emplace(key, value);
    }
  }
  return out;
}

}  // namespace support
