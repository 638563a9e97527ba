/*
 * Tests the reference-counted sorted index list. Add and Remove raise or lower a per-key count,
 * and an item is dropped only with its last count. Keys stay in signed ascending order.
 * WriteToList expands counts into repeated keys, and ReadFromList rebuilds the list from one.
 * Out-of-range access raises EListError. The pointer instantiation counts objects by their
 * address.
 */
#include "UQxLists.h"
#include "TestSupport.h"

namespace {

// Flattens the list to its FValue fields in iteration order and drops the counts, so a test can
// compare the sort order with a plain list.
QList<int32_t> Keys(const TQxIndexList& AList)
{
    QList<int32_t> keys;
    for (const TQxIndexListItem& item : AList)
        keys << item.FValue;
    return keys;
}

TEST(QxIndexList, CountsEachKeyAndRemovesItWithItsLastCount)
{
    TQxIndexList list;
    // Both calls return index 0. The first inserts key 5, and the second only raises its count to
    // 2.
    EXPECT_EQ(list.Add(5), 0);
    EXPECT_EQ(list.Add(5), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0).FRefCount, 2);

    // The list starts with 99, so the expected {5, 5} shows that the old contents are replaced and
    // that each key is written once per count.
    QList<int32_t> written{99};
    list.WriteToList(&written);
    EXPECT_EQ(written, (QList<int32_t>{5, 5}));

    // Each Remove returns the key's index and lowers its count by one. The item stays until the
    // count reaches 0, and a Remove of an absent key returns -1.
    EXPECT_EQ(list.Remove(5), 0);
    ASSERT_EQ(list.IndexOf(5), 0);
    EXPECT_EQ(list.Items(0).FRefCount, 1);
    EXPECT_EQ(list.Remove(5), 0);
    EXPECT_EQ(list.IndexOf(5), -1);
    EXPECT_EQ(list.Remove(5), -1);
    EXPECT_EQ(list.Count(), 0);
}

TEST(QxIndexList, KeepsKeysInSignedOrder)
{
    TQxIndexList list;
    list.Add(10);
    list.Add(-3);
    // Returns 1 because the keys are {-3, 10} at this point, so 7 is placed between them.
    EXPECT_EQ(list.Add(7), 1);
    // The extremes of int32_t must land at the two ends, so the order is a signed comparison over
    // the whole range.
    list.Add(INT32_MIN);
    list.Add(INT32_MAX);
    EXPECT_EQ(Keys(list), (QList<int32_t>{INT32_MIN, -3, 7, 10, INT32_MAX}));
    EXPECT_EQ(list.First().FValue, INT32_MIN);
    EXPECT_EQ(list.Last().FValue, INT32_MAX);
    EXPECT_EQ(list.IndexOf(8), -1);
}

TEST(QxIndexList, DeleteWithForceDropsEveryCount)
{
    TQxIndexList list;
    const QList<int32_t> source{4, 4, 4, 2};
    list.ReadFromList(&source);
    // The source gives key 4 three counts, and 4 sits at index 1 because 2 sorts before it. A
    // non-forced Delete lowers the count by one, leaving 2.
    list.Delete(list.IndexOf(4), false);
    EXPECT_EQ(list.Items(1).FRefCount, 2);
    // With force set, the remaining two counts go at once and only key 2 is left.
    list.Delete(list.IndexOf(4), true);
    EXPECT_EQ(Keys(list), (QList<int32_t>{2}));

    // A null source empties the list. The null target on the next line receives nothing.
    list.ReadFromList(nullptr);
    EXPECT_EQ(list.Count(), 0);
    list.WriteToList(nullptr); // nothing to write into: no fault
}

TEST(QxIndexList, EmptyListAndBadIndexesRaiseListErrors)
{
    TQxIndexList list;
    EXPECT_THROW(list.First(), EListError);
    EXPECT_THROW(list.Last(), EListError);
    list.Add(1);
    EXPECT_QX_THROW_MSG(list.Items(1), EListError, "Listenindex überschreitet das Maximum (1)");
    EXPECT_THROW(list.Delete(-1, false), EListError);
}

TEST(QxIndexList, CountsObjectsByAddress)
{
    int a = 0, b = 0;
    TQxIndexListT<int*> list;
    // &b is added twice and gets count 2, so the first Remove below still leaves it in the list.
    list.Add(&b);
    list.Add(&a);
    list.Add(&b);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Contains(&a));
    list.Remove(&b);
    EXPECT_TRUE(list.Contains(&b));
    list.Remove(&b);
    EXPECT_FALSE(list.Contains(&b));
}

} // namespace
