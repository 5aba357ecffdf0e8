#include "inspect/commands.hpp"
#include "log/logger.hpp"
#include "url/url.hpp"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

namespace inspect {

Input classify(const std::string& target) {
  const std::size_t separator = target.find("://");
  const std::string scheme =
      separator == std::string::npos ? "" : utils::ToLower(target.substr(0, separator));
  return Input{scheme == "http" || scheme == "https", target};
}

utils::Result<std::string> readInput(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return utils::Error("error while reading file " + path + " : " +
                        std::error_code(errno, std::generic_category()).message());
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    return utils::Error("error while reading file " + path + " : " +
                        std::error_code(errno, std::generic_category()).message());
  }
  return bytes.str();
}

namespace {

// Every text of a report with the password of each URL in it hidden: feed addresses, links,
// schedule pages and the traces and messages that quote them. The fetches were made already.
void redact(Json& value) {
  if (value.is_string()) {
    value = url::Redacted(value.get_ref<const std::string&>());
  } else if (value.is_structured()) {
    for (Json& item : value) {
      redact(item);
    }
  }
}

}  // namespace

int writeReport(const Options& o, const Json& json, void (*forPeople)(const Json&)) {
  Json shown = json;
  redact(shown);
  if (o.json) {
    // Page texts are valid UTF-8 already; a command-line argument need not be.
    std::cout << shown.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  } else {
    forPeople(shown);
  }
  std::cout.flush();
  return 0;
}

int writeFailure(const Options& o, const std::string& text) {
  const std::string message = url::Redacted(text);
  if (o.json) {
    std::cout << Json{{"error", message}}.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    std::cout.flush();
  }
  std::cerr << "sportscrape-inspect: " << logging::OneLine(message) << '\n';
  return 1;
}

int writeUsageFailure(const std::string& message) {
  std::cerr << "sportscrape-inspect: " << logging::OneLine(url::Redacted(message))
            << "\nRun with --help for more information.\n";
  return 2;
}

}  // namespace inspect
