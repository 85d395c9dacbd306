// The object builder's lists of external references: one list per name, in
// the order of the names' first references, found again by name among many.
#include <string>
#include <vector>

#include "AssemblerRun.h"
#include "ObjectBuilder.h"

namespace vesk::test {
namespace {

class ObjectExternalListTest : public AssemblerUnitTest {
 protected:
  static std::string Name(int i) { return Cat({"e", std::to_string(i)}); }
};

TEST_F(ObjectExternalListTest, EveryNameKeepsOneListInFirstReferenceOrder) {
  constexpr int kNames = 511;  // as many as an object lists
  for (int i = 0; i < kNames; ++i) Object().AddExternalRefAt(Name(i).c_str(), i);
  for (int i = kNames - 1; i >= 0; --i) Object().AddExternalRefAt(Name(i).c_str(), 1000 + i);
  ASSERT_EQ(kNames, Object().ExternalCount());
  for (int i = 0; i < kNames; ++i) {
    const RelocList& list = Object().List(i + 1);
    EXPECT_EQ(Name(i), list.name);
    EXPECT_EQ(std::vector<int>({i, 1000 + i}), Offsets(i + 1)) << list.name;
  }
  EXPECT_EQ("", Printed());
}

// The lists share one pool, each in the order of its own references, and
// a reference record lists its symbol without an offset of its own.
TEST_F(ObjectExternalListTest, InterleavedReferencesKeepEachListInOrder) {
  Object().AddExternalRefAt("b", 3);
  Object().AddLocalRelocAt(4);
  Object().AddReference(vesk::objfmt::kReferenceWord, 5, 0, "a");
  Object().AddExternalRefAt("b", 7);
  Object().AddLocalRelocAt(9);
  ASSERT_EQ(2, Object().ExternalCount());
  EXPECT_STREQ("b", Object().List(1).name);
  EXPECT_EQ(std::vector<int>({3, 7}), Offsets(1));
  EXPECT_STREQ("a", Object().List(2).name);
  EXPECT_EQ(std::vector<int>(), Offsets(2));
  EXPECT_EQ(std::vector<int>({4, 9}), Offsets(0));
  ASSERT_EQ(1, Object().ReferenceCount());
  EXPECT_EQ(2, Object().Reference(0).list);
}

}  // namespace
}  // namespace vesk::test
