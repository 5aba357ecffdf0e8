#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

// A metrics file read back and checked against the Prometheus text exposition format, for the
// tests of the metrics that a run writes.
namespace support {

// The key of one sample as the file writes it: the name and its labels, job first.
inline std::string SampleKey(const std::string& name, const std::string& job, const std::string& stage = "") {
  std::string key = name + "{job=\"" + job + "\"";
  if (!stage.empty()) {
    key += ",stage=\"" + stage + "\"";
  }
  return key + "}";
}

// The key of a per-site sample: the job, the site (a configured host or "other"), and one more
// label when given, such as code_class="2xx" or field="teaser".
inline std::string SiteSampleKey(const std::string& name, const std::string& job, const std::string& site,
                                 const std::string& label = "", const std::string& value = "") {
  std::string key = name + "{job=\"" + job + "\",site=\"" + site + "\"";
  if (!label.empty()) {
    key += "," + label + "=\"" + value + "\"";
  }
  return key + "}";
}

// Every sample of the file by its key. Each line must be a HELP, a TYPE or a sample line; each
// metric has one HELP and then one TYPE before its samples, which stand together; every sample
// carries the label job="<job>" first, then only site, stage, code_class or field, and a number as
// its value. Breaches fail the calling test.
std::map<std::string, double> ReadMetrics(const std::string& text, const std::string& job);

// The samples that carry a site label, or those that do not.
enum class Labelled { bySite, notBySite };
std::map<std::string, double> OnlySamples(const std::map<std::string, double>& samples, Labelled which);

}  // namespace support
