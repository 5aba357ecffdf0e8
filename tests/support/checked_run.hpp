#pragma once

#include "support/child_process.hpp"
#include "support/services.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

// Runs of the program whose every captured stream is checked for the database password.
namespace support {

// The ways a password could show: as it is, as the connection string quotes it, and the part
// after its blank, which an error about a badly split value would print.
inline std::vector<std::string> PasswordForms(const std::string& password) {
  std::vector<std::string> forms{password};
  std::string quoted = "'";
  for (char c : password) {
    if (c == '\'' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  quoted += '\'';
  forms.push_back(quoted);
  if (const std::size_t blank = password.find(' ');
      blank != std::string::npos && blank + 1 < password.size()) {
    forms.push_back(password.substr(blank + 1));
  }
  return forms;
}

// Fails the test when a form of any of the passwords shows in the standard output or error.
inline void ExpectNoPassword(const ProcessResult& result, const std::vector<std::string>& passwords) {
  for (const std::string& password : passwords) {
    for (const std::string& form : PasswordForms(password)) {
      EXPECT_EQ(result.out.find(form), std::string::npos) << "standard output shows \"" << form << "\":\n"
                                                          << result.out;
      EXPECT_EQ(result.err.find(form), std::string::npos) << "standard error shows \"" << form << "\":\n"
                                                          << result.err;
    }
  }
}

// Runs the program at `binary` (the built sportscrape by default) as RunSportscrape does, and
// checks both streams for the harness's password and for any other one the run was given.
inline ProcessResult RunChecked(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& extraEnv = {},
                                std::chrono::seconds limit = std::chrono::seconds(120),
                                const std::string& binary = SPORTSCRAPE_BINARY) {
  std::map<std::string, std::string> env = internal::InheritedEnv();
  for (const auto& [name, value] : PostgresServer::Get().Env()) {
    env[name] = value;
  }
  for (const auto& [name, value] : extraEnv) {
    env[name] = value;
  }
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult result = RunProcess(argv, env, limit);
  std::vector<std::string> passwords{PostgresServer::Get().Password()};
  if (env["POSTGRES_PASSWORD"] != passwords.front() && !env["POSTGRES_PASSWORD"].empty()) {
    passwords.push_back(env["POSTGRES_PASSWORD"]);
  }
  ExpectNoPassword(result, passwords);
  return result;
}

}  // namespace support
