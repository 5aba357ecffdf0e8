/*
 * Reads the input of the inspect commands and writes their outcome. A target is classified as URL
 * or file, and a file is read whole and parsed into a document. A report goes out as one JSON
 * value, which is stripped of URL passwords and then either dumped or handed to the command's
 * printer. Failures go to stderr, and also to stdout as a JSON object when JSON was asked for. The
 * writers return the command's status: 0 for a report, 1 for a failure, 2 for wrong usage.
 */
#include "inspect/commands.hpp"
#include "log/logger.hpp"
#include "url/url.hpp"

#include <cerrno>
#include <filesystem>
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
  const auto failure = [&path](int error) {
    return utils::Error("error while reading file " + path + " : " +
                        std::error_code(error, std::generic_category()).message());
  };
  std::error_code error;
  // A folder opens as a stream that reads as empty: it is no page.
  if (std::filesystem::is_directory(path, error)) {
    return failure(EISDIR);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return failure(errno);
  }
  std::ostringstream bytes;
  // An empty file inserts nothing, which sets the fail bit of bytes and not of in, so it comes
  // back as an empty string.
  bytes << in.rdbuf();
  if (in.bad()) {
    return failure(errno);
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
    // A read error already names the path; a parse error does not get it until here.
    return utils::Error("error while parsing file " + path + " : " + page.error().message);
  }
  return page;
}

namespace {

// The report with the password of every URL in its texts hidden, keys included.
Json redacted(const Json& value) {
  if (value.is_string()) {
    return url::Redacted(value.get<std::string>());
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) {
      out.push_back(redacted(element));
    }
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, element] : value.items()) {
      out[url::Redacted(key)] = redacted(element);
    }
    return out;
  }
  // Numbers, booleans and null hold no text and pass through unchanged.
  return value;
}

}  // namespace

int writeReport(const Options& o, const Json& json, void (*forPeople)(const Json&)) {
  const Json shown = redacted(json);
  if (o.json) {
    // Page texts are valid UTF-8 already; a command-line argument need not be.
    std::cout << shown.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  } else {
    // The printer gets the redacted copy and is a plain function pointer without captures, so
    // whatever it needs to print has to be in the JSON.
    forPeople(shown);
  }
  std::cout.flush();
  return 0;
}

namespace {

void writeJsonError(const std::string& message) {
  std::cout << Json{{"error", url::Redacted(message)}}.dump(2, ' ', false, Json::error_handler_t::replace)
            << '\n';
  std::cout.flush();
}

}  // namespace

void writeErrorLine(std::string_view message) {
  std::cerr << "sportscrape-inspect: " << logging::OneLine(url::Redacted(message)) << '\n';
}

int writeFailure(const Options& o, const std::string& message) {
  // A script reading stdout gets a JSON document on failure too; the line on stderr is written in
  // both modes.
  if (o.json) {
    writeJsonError(message);
  }
  writeErrorLine(message);
  return 1;
}

int writeUsageFailure(bool json, const std::string& message) {
  if (json) {
    writeJsonError(message);
  }
  writeErrorLine(message);
  std::cerr << "Run with --help for more information.\n";
  return 2;
}

}  // namespace inspect
