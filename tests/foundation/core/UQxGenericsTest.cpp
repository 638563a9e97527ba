/*
 * Tests TQxClassPool as an ordered set of class references: Add of a single item or a list appends
 * only values not yet present, Items is range-checked with EListError, and range-for iterates in
 * index order.
 */
#include "UQxGenerics.h"
#include "TestSupport.h"

namespace {
struct TClassInfo
{
    const char* Name;
};
// Three distinct static objects, so each pointer is a separate identity and duplicates are
// detected by pointer equality.
const TClassInfo kA{"A"}, kB{"B"}, kC{"C"};
using TClassRef = const TClassInfo*;
} // namespace

TEST(TQxClassPool, KeepsEachClassOnceInOrder)
{
    TQxClassPool<TClassRef> pool;
    EXPECT_EQ(pool.Count(), 0);
    pool.Add(&kB);
    // &kB is already present and &kA appears twice, so this list adds only &kA and &kC, giving the
    // order B, A, C.
    pool.Add({&kA, &kB, &kC, &kA});
    ASSERT_EQ(pool.Count(), 3);
    EXPECT_EQ(pool.Items(0), &kB);
    EXPECT_EQ(pool.Items(1), &kA);
    EXPECT_EQ(pool.Items(2), &kC);
    EXPECT_TRUE(pool.Exists(&kC));
    QString names;
    for (TClassRef c : pool)
        names += QString::fromLatin1(c->Name);
    EXPECT_EQ(names, QStringLiteral("BAC"));
    EXPECT_QX_THROW_MSG(pool.Items(3), EListError, "Listenindex überschreitet das Maximum (3)");
    EXPECT_THROW(pool.Items(-1), EListError);
}
