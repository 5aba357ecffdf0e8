// The appending form of ArrayPointerAppend that takes the list over instead of copying it.
#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using List = std::vector<std::string>;

TEST(ArrayPointerAppendMoved, GivesWhatTheCopyingFormGives) {
  const utils::OptionalList lists[] = {std::nullopt, List{}, List{"a"}, List{"a", "", " b "}};
  for (const utils::OptionalList& list : lists) {
    for (const char* value : {"", " ", "  x ", "y"}) {
      utils::OptionalList moved = list;
      EXPECT_EQ(utils::ArrayPointerAppend(std::move(moved), value), utils::ArrayPointerAppend(list, value));
    }
  }
}

TEST(ArrayPointerAppendMoved, AppendsAnElementOfTheListItself) {
  // Short texts sit inside their string objects, which move when the list grows.
  utils::OptionalList list = List{" a ", "b"};
  const std::string& first = list->front();
  list = utils::ArrayPointerAppend(std::move(list), first);
  EXPECT_EQ(list, (List{" a ", "b", "a"}));
}

TEST(ArrayPointerAppendMoved, BuildsALongListOneElementAtATime) {
  utils::OptionalList list;
  for (int i = 0; i < 300000; ++i) {
    list = utils::ArrayPointerAppend(std::move(list), std::to_string(i));
  }
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 300000u);
  EXPECT_EQ(list->front(), "0");
  EXPECT_EQ((*list)[123456], "123456");
  EXPECT_EQ(list->back(), "299999");
}

}  // namespace
