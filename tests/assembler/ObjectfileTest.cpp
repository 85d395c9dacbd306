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
  CObjectFile& Object() { return TheObjectFile(); }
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
    ASSERT_EQ(2, list.count) << list.name;
    EXPECT_EQ(i, list.offsets[0]);
    EXPECT_EQ(1000 + i, list.offsets[1]);
  }
  EXPECT_EQ("", Printed());
}

// A reset builder starts its lists afresh: a name of the assembly before
// is listed anew, under the first list.
TEST_F(ObjectExternalListTest, AResetBuilderForgetsTheListsBefore) {
  Object().AddExternalRefAt("a", 1);
  Object().AddExternalRefAt("b", 2);
  Object().Reset();
  Object().AddExternalRefAt("b", 3);
  Object().AddReference(vesk::objfmt::kReferenceWord, 5, 0, "a");
  ASSERT_EQ(2, Object().ExternalCount());
  EXPECT_STREQ("b", Object().List(1).name);
  ASSERT_EQ(1, Object().List(1).count);
  EXPECT_EQ(3, Object().List(1).offsets[0]);
  EXPECT_STREQ("a", Object().List(2).name);
  EXPECT_EQ(0, Object().List(2).count);
  ASSERT_EQ(1, Object().ReferenceCount());
  EXPECT_EQ(2, Object().Reference(0).list);
}

}  // namespace
}  // namespace vesk::test
