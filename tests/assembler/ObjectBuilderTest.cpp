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
  const ObjectContents written = Written();
  ASSERT_EQ(static_cast<size_t>(kNames), written.externals.size());
  for (int i = 0; i < kNames; ++i) {
    const ObjectExternal& external = written.externals[static_cast<size_t>(i)];
    EXPECT_EQ(Name(i), external.name);
    EXPECT_EQ(std::vector<int>({i, 1000 + i}), external.references) << external.name;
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
  const ObjectContents written = Written();
  ASSERT_EQ(2u, written.externals.size());
  EXPECT_EQ("b", written.externals[0].name);
  EXPECT_EQ(std::vector<int>({3, 7}), written.externals[0].references);
  EXPECT_EQ("a", written.externals[1].name);
  EXPECT_EQ(std::vector<int>(), written.externals[1].references);
  EXPECT_EQ(std::vector<int>({4, 9}), written.localRelocations);
  ASSERT_EQ(1u, written.references.size());
  EXPECT_EQ("a", written.references[0].external);
}

}  // namespace
}  // namespace vesk::test
