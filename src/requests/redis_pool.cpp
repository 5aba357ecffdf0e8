/*
 * Runs one Redis command at a time on a borrowed connection. Text takes a context from the idle
 * list or a new connection, sends the command, then either gives the context back or frees it. The
 * mutex guards only the idle list and is not held while connecting or waiting for a reply.
 */
#include "requests/redis_pool.hpp"

#include <hiredis/hiredis.h>

#include <memory>
#include <string>
#include <sys/time.h>
#include <utility>
#include <vector>

namespace requests {
namespace {

// Enough to keep one idle connection for each of the jobs' 50 workers.
constexpr std::size_t maxIdle = 64;
constexpr timeval connectTimeout{5, 0};
constexpr timeval replyTimeout{3, 0};

struct ReplyDeleter {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};

}  // namespace

RedisPool::RedisPool(std::string host, int port) : host_(std::move(host)), port_(port) {}

// Frees idle connections only and takes no lock, so no thread may still be inside Text.
RedisPool::~RedisPool() {
  for (redisContext* c : idle_) {
    redisFree(c);
  }
}

redisContext* RedisPool::Take() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      redisContext* c = idle_.back();
      idle_.pop_back();
      return c;
    }
  }
  redisContext* c = redisConnectWithTimeout(host_.c_str(), port_, connectTimeout);
  if (c == nullptr) {
    return nullptr;
  }
  // hiredis can return a context that carries an error; it still has to be freed.
  if (c->err != 0 || redisSetTimeout(c, replyTimeout) != REDIS_OK) {
    redisFree(c);
    return nullptr;
  }
  return c;
}

void RedisPool::GiveBack(redisContext* c) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < maxIdle) {
      idle_.push_back(c);
      return;
    }
  }
  redisFree(c);
}

std::string RedisPool::Text(const std::vector<std::string>& args) {
  redisContext* c = Take();
  if (c == nullptr) {
    return "";
  }
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  for (const std::string& a : args) {
    argv.push_back(a.data());
    // Explicit lengths let an argument hold spaces or zero bytes.
    lengths.push_back(a.size());
  }
  std::unique_ptr<redisReply, ReplyDeleter> reply(static_cast<redisReply*>(
      redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lengths.data())));
  // No reply means the connection failed or timed out, and its state is unknown: it goes.
  if (!reply || c->err != 0) {
    redisFree(c);
    return "";
  }
  // The reply owns its memory, so the connection can serve another thread before the text is
  // copied. An error reply also leaves the connection usable.
  GiveBack(c);
  if (reply->type == REDIS_REPLY_STATUS || reply->type == REDIS_REPLY_STRING) {
    return std::string(reply->str, reply->len);
  }
  return "";
}

}  // namespace requests
