#pragma once

#include <mutex>
#include <string>
#include <vector>

struct redisContext;

namespace requests {

// A Redis client for many threads: a hiredis context serves one thread at a time, so each
// command borrows an idle connection (or opens one) and gives it back when it worked.
class RedisPool {
 public:
  RedisPool(std::string host, int port);
  ~RedisPool();
  RedisPool(const RedisPool&) = delete;
  RedisPool& operator=(const RedisPool&) = delete;

  // Sends the command once and gives the text of a status or string reply; empty when there is
  // no connection, the connection broke or timed out, or the reply is nil, an error or anything else.
  std::string Text(const std::vector<std::string>& args);

 private:
  redisContext* Take();
  void GiveBack(redisContext* c);

  std::string host_;
  int port_;
  std::mutex mutex_;
  std::vector<redisContext*> idle_;
};

}  // namespace requests
