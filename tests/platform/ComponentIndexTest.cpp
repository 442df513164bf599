// A component's stored position in its owner's list stays equal to the
// position found by walking the list, through removals from the middle,
// destruction, moves between owners and re-insertion.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Component.h"

namespace vrel {
namespace {

void ExpectIndexesMatchTheList(const TComponent& owner) {
    for (int i = 0; i < owner.ComponentCount(); ++i) EXPECT_EQ(owner.Components(i)->ComponentIndex(), i);
}

TEST(ComponentIndex, FollowsInsertionRemovalAndMoves) {
    TComponent owner;
    TComponent other;
    TComponent* c[5];
    for (auto*& p : c) p = new TComponent(&owner);
    ExpectIndexesMatchTheList(owner);
    EXPECT_EQ(c[4]->ComponentIndex(), 4);

    owner.RemoveComponent(c[1]);  // from the middle: the later ones move up
    EXPECT_EQ(c[1]->ComponentIndex(), -1);
    ExpectIndexesMatchTheList(owner);
    EXPECT_EQ(c[2]->ComponentIndex(), 1);

    delete c[0];  // destroyed while the owner lives
    ExpectIndexesMatchTheList(owner);
    EXPECT_EQ(c[4]->ComponentIndex(), 2);

    other.InsertComponent(c[3]);  // moves to another owner, goes last there
    other.InsertComponent(c[1]);
    ExpectIndexesMatchTheList(owner);
    ExpectIndexesMatchTheList(other);
    EXPECT_EQ(c[3]->ComponentIndex(), 0);
    EXPECT_EQ(c[1]->ComponentIndex(), 1);

    owner.InsertComponent(c[3]);  // back again, now after c[4]
    ExpectIndexesMatchTheList(owner);
    ExpectIndexesMatchTheList(other);
    EXPECT_EQ(c[3]->ComponentIndex(), 2);
    EXPECT_EQ(c[1]->ComponentIndex(), 0);

    TComponent orphan;
    EXPECT_EQ(orphan.ComponentIndex(), -1);
}

}  // namespace
}  // namespace vrel
