#include "inspect/commands.hpp"
#include "log/logger.hpp"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <utility>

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

utils::Result<html::Document> readPage(const std::string& path) {
  utils::Result<std::string> bytes = readInput(path);
  if (!bytes) {
    return std::move(bytes).error();
  }
  utils::Result<html::Document> page = html::Document::Parse(*bytes);
  if (!page) {
    return utils::Error("error while parsing file " + path + " : " + page.error().message);
  }
  return page;
}

int writeReport(const Options& o, const Json& json, void (*forPeople)(const Json&)) {
  if (o.json) {
    // Page texts are valid UTF-8 already; a command-line argument need not be.
    std::cout << json.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  } else {
    forPeople(json);
  }
  std::cout.flush();
  return 0;
}

int writeFailure(const Options& o, const std::string& message) {
  if (o.json) {
    std::cout << Json{{"error", message}}.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    std::cout.flush();
  }
  std::cerr << "sportscrape-inspect: " << logging::OneLine(message) << '\n';
  return 1;
}

int writeUsageFailure(const std::string& message) {
  std::cerr << "sportscrape-inspect: " << message << "\nRun with --help for more information.\n";
  return 2;
}

}  // namespace inspect
