/*
 * Exercises an object list that either owns or only refers to its items, then an HTTP header list
 * and a component base class. The list tests use a small item whose value gives the order and
 * whose optional counter rises when it is destroyed, so both the sort state and the ownership show
 * from outside. Searching depends on a sort made after the latest insertion, and the item and key
 * comparers must agree on direction.
 */
#include "foundation/VrelBase.h"

#include <gtest/gtest.h>

namespace vrel {
namespace {

// An item that counts its destructions and can be copied with Assign.
struct Item {
    Item() = default;
    explicit Item(int v, int* destroyed = nullptr) : value(v), destroyed_(destroyed) {}
    ~Item() {
        if (destroyed_) ++*destroyed_;
    }
    // Copies the value but not the counter, so destroying a copy never counts against its source.
    void Assign(const Item& source) { value = source.value; }
    int value = 0;

private:
    int* destroyed_ = nullptr;
};

int CompareItems(const Item& a, const Item& b) { return a.value < b.value ? -1 : a.value > b.value ? 1 : 0; }
// Takes the key first and returns -1 when it is lower, the same direction as CompareItems; a
// reversed sign would send the search to the wrong half.
int CompareKey(int key, const Item& item) { return key < item.value ? -1 : key > item.value ? 1 : 0; }

// Returns the list so that a Sort can be chained, since adding leaves it unsorted.
TVrelObjectList<Item>& Fill(TVrelObjectList<Item>& list, std::initializer_list<int> values) {
    for (int v : values) list.Add(std::make_unique<Item>(v));
    return list;
}

TEST(VrelObjectList, FindObjectNeedsSortSinceTheLastAddOrInsert) {
    TVrelObjectList<Item> list;
    EXPECT_THROW(list.FindObject(1, CompareKey), Exception);
    try {
        list.FindObject(1, CompareKey);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Lista de Objetos não foi ordenada por chamada ao método \"Sort\"");
    }
    // Sorting an empty list still sets the flag, so the search now answers instead of throwing.
    list.Sort(CompareItems);
    EXPECT_EQ(list.FindObject(1, CompareKey), -1);        // empty sorted list
    EXPECT_EQ(list.FindObject(1, CompareKey, true), 0);

    Fill(list, {5, 3, 1});
    EXPECT_FALSE(list.IsSorted());
    EXPECT_THROW(list.FindObject(3, CompareKey), Exception);
    list.Sort(CompareItems);
    EXPECT_EQ(list.FindObject(3, CompareKey), 1);
    // 1 3 5 becomes 3 5: removal cannot break the order, and key 3 moves from index 1 to 0.
    list.Delete(0);  // deleting keeps the flag
    EXPECT_EQ(list.FindObject(3, CompareKey), 0);
    // 0 3 5 happens to be in order, yet the search throws: the flag follows the calls made, not
    // the actual order.
    list.Insert(0, std::make_unique<Item>(0));
    EXPECT_THROW(list.FindObject(3, CompareKey), Exception);
    list.Sort(CompareItems);
    list.New()->value = 9;  // New goes through Add
    EXPECT_THROW(list.FindObject(3, CompareKey), Exception);
}

TEST(VrelObjectList, BinarySearchFindsTheFirstEqualItemOrTheInsertPoint) {
    TVrelObjectList<Item> list;
    Fill(list, {3, 5, 3, 1, 3}).Sort(CompareItems);  // 1 3 3 3 5
    struct Case {
        int key;
        bool nearest;
        int index;
    };
    // Key 3 must give 1, the first of its duplicates at 1 to 3. Key 4 is absent: -1, or with
    // nearest 4, the place before the 5. Key 9 gives 5, which equals the count and is not a
    // readable index.
    const Case cases[] = {{3, false, 1}, {4, false, -1}, {4, true, 4}, {9, true, 5},
                          {0, true, 0},  {1, false, 0},  {5, false, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(list.FindObject(c.key, CompareKey, c.nearest), c.index) << c.key << " nearest " << c.nearest;

    // Only exactly -1 and 1 steer the search: anything else is a match at the first probe.
    EXPECT_EQ(list.FindObject(0, [](int, const Item&) { return -2; }), 2);
    // With five items the first probe is (0 + 4) / 2 = 2.
    EXPECT_EQ(list.FindObject(0, [](int, const Item&) { return 2; }), 2);
}

TEST(VrelObjectList, OwnershipDeleteClearExtractAndReplace) {
    int destroyed = 0;
    {
        TVrelObjectList<Item> list;
        for (int i = 0; i < 4; ++i) list.Add(std::make_unique<Item>(i, &destroyed));
        list.Delete(0);
        EXPECT_EQ(destroyed, 1);
        // Extract hands the item with value 1 to the caller without destroying it, leaving 2 and
        // 3.
        std::unique_ptr<Item> kept = list.Extract(list.Items(0));
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(kept->value, 1);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Extract(kept.get()), nullptr);  // no longer in the list
        // Remove returns the index the item had, here 1, and destroys it.
        EXPECT_EQ(list.Remove(list.Items(1)), 1);
        EXPECT_EQ(destroyed, 2);
        // Replacing an owned slot destroys its former item, the one with value 2.
        list.SetItems(0, std::make_unique<Item>(7, &destroyed));
        EXPECT_EQ(destroyed, 3);
        EXPECT_EQ(list[0].value, 7);
        list.Clear();
        EXPECT_EQ(destroyed, 4);
        list.Add(std::make_unique<Item>(8, &destroyed));
    }
    EXPECT_EQ(destroyed, 6);  // the list's last item and the extracted one

    // A list that does not own its objects never destroys them.
    destroyed = 0;
    // These stack objects outlive the list and the final check, so the count stays 0 unless the
    // list destroys one.
    Item a(1, &destroyed);
    Item b(2, &destroyed);
    {
        TVrelObjectList<Item> refs(false);
        refs.Add(&a);
        refs.Add(&b);
        refs.Delete(0);
        EXPECT_EQ(refs.IndexOf(&b), 0);
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(VrelObjectList, IndexErrorsAndDeepAssign) {
    TVrelObjectList<Item> list;
    Fill(list, {1, 2});
    try {
        list.Items(2);
        FAIL() << "no exception";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    // With two items, 3 lies beyond even the append position 2.
    EXPECT_THROW(list.Insert(3, std::make_unique<Item>()), EListError);
    EXPECT_THROW(list.Delete(-1), EListError);

    TVrelObjectList<Item> copy;
    Fill(copy, {9, 9, 9});
    copy.Assign(list);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy[0].value, 1);
    EXPECT_EQ(copy[1].value, 2);
    EXPECT_NE(copy.Items(0), list.Items(0));  // new objects, nothing shared
    list[0].value = 5;
    EXPECT_EQ(copy[0].value, 1);
    // Assigning a list to itself must not empty it before copying.
    copy.Assign(copy);
    EXPECT_EQ(copy.Count(), 2);

    int sum = 0;
    for (const auto& item : list) sum += item->value;
    EXPECT_EQ(sum, 7);
}

TEST(HttpHeader, FindsAndReplacesHeadersByExactName) {
    THttpHeader h;
    h.Add("Content-Type: text/xml");
    h.Add("Content-Length: 10");
    h.Add("Accept-Charset: utf-8");
    h.Add("NoColonHere");
    EXPECT_EQ(h.GetHeaderIndex("content-length"), 1);
    // Letter case and a trailing colon do not matter in the name searched for.
    EXPECT_EQ(h.GetHeaderIndex("Content-Length:"), 1);
    EXPECT_EQ(h.GetHeaderIndex("Content"), -1);  // a prefix is not a name
    EXPECT_EQ(h.GetHeaderIndex(""), -1);
    EXPECT_EQ(h.GetHeaderValue("Content-Length"), "10");
    EXPECT_EQ(h.GetHeaderValue(3), "");          // no colon
    EXPECT_EQ(h.GetHeaderValue(9), "");
    EXPECT_EQ(h.GetHeaderValue(-1), "");
    EXPECT_EQ(h.GetHeaderValue("Missing"), "");

    // An existing header is replaced in place and its index returned; a new name is appended.
    EXPECT_EQ(h.AddHeader("Content-Length", "20"), 1);
    EXPECT_EQ(h.Strings(1), "Content-Length: 20");
    // "Accept" must not replace "Accept-Charset".
    EXPECT_EQ(h.AddHeader("Accept", "*/*"), 4);
    EXPECT_EQ(h.Strings(2), "Accept-Charset: utf-8");
    EXPECT_EQ(h.GetHeaderValue("accept"), "*/*");
    EXPECT_EQ(h.AddHeader("SOAPAction", "\"urn:x\""), 5);
    // Four added lines plus Accept and SOAPAction; the replacement adds none.
    EXPECT_EQ(h.Count(), 6);
}

TEST(VrelComponent, IsAComponentWithAnInertAboutProperty) {
    TVrelComponent owner;
    // The child registers with its owner on construction, and nothing here deletes it: its release
    // is left to the owner.
    auto* child = new TVrelComponent(&owner);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(child->AboutVrel(), VrelAbout);

    // The library's exceptions are caught as the platform's root.
    try {
        throw EVrelException("falha");
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "falha");
    }
}

}  // namespace
}  // namespace vrel
