/*
 * Checks that utils::Result holds either a value or an error, with a layer's own error type or the
 * default one. Reading goes through ok() first, then through the dereference or error().
 */
#include "utils/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

// A layer's own error type, as the HTTP client's failure with its stage.
struct StagedError {
  int stage = 0;
  std::string message;
};

TEST(Result, HoldsALayersOwnErrorWithAllItsFields) {
  const utils::Result<std::string, StagedError> failed = StagedError{3, "no response"};
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(static_cast<bool>(failed));
  EXPECT_EQ(failed.error().stage, 3);
  EXPECT_EQ(failed.error().message, "no response");

  const utils::Result<std::string, StagedError> answered = std::string("body");
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(*answered, "body");
  EXPECT_EQ(answered->size(), 4u);
}

// Calling value() or error() on a moved Result lets a unique_ptr be moved out, where a copy
// wouldn't compile. The pointer is checked before it is dereferenced.
TEST(Result, GivesUpAMoveOnlyValueOrError) {
  utils::Result<std::unique_ptr<int>, std::unique_ptr<StagedError>> value = std::make_unique<int>(7);
  std::unique_ptr<int> taken = std::move(value).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);

  utils::Result<std::unique_ptr<int>, std::unique_ptr<StagedError>> error =
      std::make_unique<StagedError>(StagedError{1, "refused"});
  std::unique_ptr<StagedError> why = std::move(error).error();
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(why->message, "refused");
}

TEST(Result, DefaultsToTheSharedErrorType) {
  const utils::Result<int> failed = utils::Error("bad");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "bad");
  // An error made from a message alone leaves its optional server field unset.
  EXPECT_FALSE(failed.error().server.has_value());
}

}  // namespace
