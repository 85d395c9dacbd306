// The second pass takes a first-pass match only for the statement at the
// same place, in first-pass order; any other statement finds none and is
// matched again, so a record can never stand for another statement.
#include <gtest/gtest.h>

#include <memory>

#include "MatchMemo.h"

namespace {

TEST(MatchMemo, ARecordIsTakenOnlyAtItsPlaceInFirstPassOrder) {
  auto memo = std::make_unique<CMatchMemo>();
  memo->Clear();
  memo->Add({CMatchMemo::Place(3, 4), 7, 3, 2});
  memo->Add({CMatchMemo::Place(3, 12), 9, 0, 0});
  memo->Add({CMatchMemo::Place(5, 4), 11, 5, 1});
  memo->Rewind();

  EXPECT_EQ(nullptr, memo->Take(CMatchMemo::Place(2, 4)));  // a statement the first pass never matched
  const CMatchMemo::Record* first = memo->Take(CMatchMemo::Place(3, 4));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(7, first->entry);
  EXPECT_EQ(3, first->captureStart);
  EXPECT_EQ(2, first->captureLength);
  EXPECT_EQ(nullptr, memo->Take(CMatchMemo::Place(5, 4)));  // out of order: the record at 3:12 is next
  ASSERT_NE(nullptr, memo->Take(CMatchMemo::Place(3, 12)));
  ASSERT_NE(nullptr, memo->Take(CMatchMemo::Place(5, 4)));
  EXPECT_EQ(nullptr, memo->Take(CMatchMemo::Place(6, 4)));  // past the last record

  memo->Rewind();  // a second pass again takes the same records
  EXPECT_EQ(7, memo->Take(CMatchMemo::Place(3, 4))->entry);
  memo->Clear();  // a new first pass forgets them
  memo->Rewind();
  EXPECT_EQ(nullptr, memo->Take(CMatchMemo::Place(3, 4)));
}

TEST(MatchMemo, StatementsBeyondTheCapacityAreNotRecorded) {
  auto memo = std::make_unique<CMatchMemo>();
  memo->Clear();
  for (int i = 0; i <= CMatchMemo::kCapacity; ++i) memo->Add({static_cast<uint32_t>(i), 1, 0, 0});
  memo->Rewind();
  for (int i = 0; i < CMatchMemo::kCapacity; ++i) ASSERT_NE(nullptr, memo->Take(static_cast<uint32_t>(i)));
  EXPECT_EQ(nullptr, memo->Take(static_cast<uint32_t>(CMatchMemo::kCapacity)));
}

}  // namespace
