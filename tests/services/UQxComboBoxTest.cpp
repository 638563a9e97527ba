/*
 * Tests a combo box that maps item indexes to a parallel list of values, reports selection changes
 * through a callback, and enables or disables itself from the state of other boxes it depends on.
 * Each dependency is an item added to the dependent box's AddictedTo list; giving it a box
 * registers the dependent in that box's AddictionNotify list, which is how changes there reach the
 * dependent. The tests check that this registration is undone on moving, deleting, clearing and
 * destruction. Other tests cover a label kept beside the box, following its position, spacing,
 * parent, visibility and enabled state.
 */
#include "UQxComboBox.h"
#include "TestSupport.h"

#include <QTest>
#include <QWidget>

#include <memory>

namespace {

class TComboBox : public ::testing::Test
{
protected:
    // Boxes get FForm as parent, so Qt frees any box a test does not delete itself when the
    // fixture's form is destroyed; items are named "Item 0", "Item 1" and so on, and AItems may be
    // 0.
    TQxComboBox* NewBox(int AItems)
    {
        auto* box = new TQxComboBox(&FForm);
        for (int i = 0; i < AItems; ++i)
            box->addItem(QStringLiteral("Item %1").arg(i));
        return box;
    }

    QWidget FForm;
};

TEST_F(TComboBox, ValuesFollowItemIndexes)
{
    TQxComboBox* box = NewBox(3);
    box->SetValues({QStringLiteral("a"), QStringLiteral("Bee"), QStringLiteral("c")});
    // The description is kept apart from the values: Clear below empties the values but leaves it.
    box->SetDescription({QStringLiteral("first")});
    box->SetItemIndex(-1);
    // With nothing selected and with indexes -1 and 3 outside 0..2, every lookup gives an empty
    // string instead of failing.
    EXPECT_EQ(box->ValueBySelected(), QString());
    EXPECT_EQ(box->ValueByIndex(-1), QString());
    EXPECT_EQ(box->ValueByIndex(3), QString());
    EXPECT_EQ(box->ValueByIndex(1), QStringLiteral("Bee"));

    // The match ignores case: "bee" finds "Bee" at index 1, and the stored spelling is what
    // ValueBySelected then returns.
    EXPECT_TRUE(box->SetSelectedByValue(QStringLiteral("bee")));
    EXPECT_EQ(box->ItemIndex(), 1);
    EXPECT_EQ(box->ValueBySelected(), QStringLiteral("Bee"));
    // A value no item has clears the selection to -1 and returns false.
    EXPECT_FALSE(box->SetSelectedByValue(QStringLiteral("x")));
    EXPECT_EQ(box->ItemIndex(), -1);

    box->Clear();
    EXPECT_EQ(box->count(), 0);
    EXPECT_TRUE(box->Values().isEmpty());
    EXPECT_EQ(box->Description(), QStringList{QStringLiteral("first")});
}

TEST_F(TComboBox, SelectionByProgramAndByUserFiresItemIndexChanged)
{
    TQxComboBox* box = NewBox(3);
    int fired = 0;
    box->OnItemIndexChanged = [&](QObject* ASender) {
        EXPECT_EQ(ASender, box);
        ++fired;
    };
    // Selecting in code counts once.
    box->SetItemIndex(0);
    EXPECT_EQ(fired, 1);
    box->setFocus();
    // Key Down moves the widget from 0 to 1 by itself, and the callback still fires, so both paths
    // reach it.
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->ItemIndex(), 1);
    EXPECT_EQ(fired, 2);
}

TEST_F(TComboBox, DependentIsEnabledOnlyWhileOtherIsEnabledAndShowsListedItems)
{
    TQxComboBox* a = NewBox(4);
    TQxComboBox* b = NewBox(1);
    // b depends on a: b is enabled only while a is enabled and a's selected index is one listed in
    // "1; 3".
    TQxAddictedItem* item = b->AddictedTo().Add();
    item->SetComboBox(a);
    item->SetEnableLink(elLinked);
    item->SetItemIndexLink(QStringLiteral("1; 3"));
    // Linking registers b with a, so a can tell b when it changes.
    EXPECT_EQ(a->AddictionNotify().Count(), 1);

    struct TCase
    {
        bool aEnabled;
        int aIndex;
        bool bEnabled;
    };
    // Only an enabled a with index 1 or 3 enables b; index 0, 2 or -1, or a disabled a, disables
    // it.
    const TCase cases[] = {
        {true, 1, true},  {true, 3, true},   {true, 2, false},
        {true, 0, false}, {false, 1, false}, {true, -1, false},
    };
    for (const TCase& c : cases) {
        a->SetEnabled(c.aEnabled);
        a->SetItemIndex(c.aIndex);
        EXPECT_EQ(b->Enabled(), c.bEnabled) << c.aEnabled << " " << c.aIndex;
    }

    // A selection by the user takes effect at once.
    a->SetItemIndex(1);
    ASSERT_TRUE(b->Enabled());
    a->setFocus();
    // Key Down moves a from 1 to 2, an unlisted index, so b turns off without any call to
    // SetItemIndex.
    QTest::keyClick(a, Qt::Key_Down);
    EXPECT_EQ(a->ItemIndex(), 2);
    EXPECT_FALSE(b->Enabled());
    // So does a plain change of the widget's enabled state.
    a->SetItemIndex(3);
    // setEnabled is the widget's own call rather than SetEnabled, yet b follows it; with index 3,
    // b is on again once a is.
    a->setEnabled(false);
    EXPECT_FALSE(b->Enabled());
    a->setEnabled(true);
    EXPECT_TRUE(b->Enabled());
}

TEST_F(TComboBox, DependenciesCombineInOrder)
{
    struct TCase
    {
        std::vector<bool> holds;
        std::vector<TQxLogicalLink> links; // for the second and later dependencies
        bool expected;
    };
    // Dependencies combine from first to last, each later one joined to the result so far by its
    // sibling link: true, false, true with llOr then llAndNot gives (true or false) and not true,
    // so false; with the last false it gives true. A single false dependency disables the box, and
    // none leaves it enabled.
    const TCase cases[] = {
        {{true, false, true}, {llOr, llAndNot}, false},
        {{true, false, false}, {llOr, llAndNot}, true},
        {{false, false}, {llOrNot}, true},
        {{true, true}, {llAnd}, true},
        {{true, false}, {llAnd}, false},
        {{false, true}, {llOr}, true},
        {{false}, {}, false},
        {{}, {}, true},
    };
    for (const TCase& c : cases) {
        TQxComboBox* box = NewBox(0);
        for (size_t i = 0; i < c.holds.size(); ++i) {
            TQxComboBox* other = NewBox(0);
            other->SetEnabled(c.holds[i]);
            TQxAddictedItem* item = box->AddictedTo().Add();
            // The first dependency has no sibling link; links[i - 1] belongs to dependency i.
            if (i > 0)
                item->SetSiblingLink(c.links[i - 1]);
            item->SetEnableLink(elLinked);
            item->SetComboBox(other);
        }
        // Asks the box to compute its state from all dependencies at once, which also covers the
        // case with no dependency.
        box->Reevaluate();
        EXPECT_EQ(box->Enabled(), c.expected) << c.holds.size();
    }

    // elInverted holds while the other box is disabled; elNone ignores its state.
    TQxComboBox* other = NewBox(0);
    TQxComboBox* inverted = NewBox(0);
    TQxComboBox* ignoring = NewBox(0);
    TQxAddictedItem* i1 = inverted->AddictedTo().Add();
    i1->SetComboBox(other);
    i1->SetEnableLink(elInverted);
    // Left at its default link, which by the checks below ignores the other box's state.
    ignoring->AddictedTo().Add()->SetComboBox(other);
    other->SetEnabled(false);
    EXPECT_TRUE(inverted->Enabled());
    EXPECT_TRUE(ignoring->Enabled());
    other->SetEnabled(true);
    EXPECT_FALSE(inverted->Enabled());
    EXPECT_TRUE(ignoring->Enabled());
}

TEST_F(TComboBox, TwoWayDependencyIsRefusedAndChangesNothing)
{
    TQxComboBox* a = NewBox(2);
    TQxComboBox* b = NewBox(2);
    TQxComboBox* c = NewBox(2);
    TQxAddictedItem* bOnA = b->AddictedTo().Add();
    bOnA->SetComboBox(a);
    TQxAddictedItem* aOnC = a->AddictedTo().Add();
    aOnC->SetComboBox(c);

    // a already depends on c and b on a; making a depend on b would close the loop a, b, a, so it
    // throws and leaves every link as it was.
    EXPECT_QX_THROW_MSG(aOnC->SetComboBox(b), Exception, "Überkreuzende Bezüge sind nicht erlaubt.");
    EXPECT_EQ(aOnC->ComboBox(), c);
    EXPECT_EQ(c->AddictionNotify().IndexOf(a), 0);
    EXPECT_EQ(b->AddictionNotify().Count(), 0);
    EXPECT_EQ(bOnA->ComboBox(), a);
    EXPECT_EQ(a->AddictionNotify().IndexOf(b), 0);

    // Moving a dependency to another box releases the first one.
    bOnA->SetComboBox(c);
    EXPECT_EQ(a->AddictionNotify().Count(), 0);
    EXPECT_EQ(c->AddictionNotify().Count(), 2);
}

TEST_F(TComboBox, RemovingADependencyReevaluatesTheBox)
{
    TQxComboBox* a = NewBox(0);
    TQxComboBox* b = NewBox(0);
    TQxComboBox* box = NewBox(0);
    a->SetEnabled(false);
    // b is added twice with a disabled a between them; b's single notify entry counts both, as
    // FRefCount 2 shows.
    for (TQxComboBox* other : {b, a, b}) {
        TQxAddictedItem* item = box->AddictedTo().Add();
        item->SetEnableLink(elLinked);
        item->SetComboBox(other);
    }
    EXPECT_FALSE(box->Enabled());
    EXPECT_EQ(b->AddictionNotify().Items(0).FRefCount, 2);
    // Removing the only failing dependency enables the box at once and unregisters it from a.
    box->AddictedTo().Delete(1);
    EXPECT_TRUE(box->Enabled());
    EXPECT_EQ(a->AddictionNotify().Count(), 0);
    // Clearing drops both dependencies on b, bringing its count to zero; a box with no dependency
    // is enabled.
    box->AddictedTo().Clear();
    EXPECT_EQ(b->AddictionNotify().Count(), 0);
    EXPECT_TRUE(box->Enabled());
}

TEST_F(TComboBox, ItemIndexLinkReadsEveryRunOfDigits)
{
    TQxAddictedItem* item = NewBox(0)->AddictedTo().Add();
    // Each run of digits is an index, whatever separates it: "a12b,3x 3" gives 12, 3 and 3, listed
    // as 3, 3, 12, in ascending order with the duplicate kept.
    item->SetItemIndexLink(QStringLiteral("a12b,3x 3"));
    QList<int32_t> indexes;
    item->ItemIndexList().WriteToList(&indexes);
    EXPECT_EQ(indexes, (QList<int32_t>{3, 3, 12}));

    // A run too large for the integer type throws, and the link text keeps its earlier value.
    EXPECT_QX_THROW_MSG(item->SetItemIndexLink(QStringLiteral("1;99999999999")), EConvertError,
                        "\"99999999999\" ist kein gültiger Integerwert");
    EXPECT_EQ(item->ItemIndexLink(), QStringLiteral("a12b,3x 3"));
    EXPECT_EQ(item->ItemIndexList().Count(), 2);
}

TEST_F(TComboBox, BoxesLetGoOfEachOtherWhenDestroyed)
{
    TQxComboBox* a = NewBox(2);
    // Held by a unique_ptr so the test can destroy it at a chosen point while it still has FForm
    // as parent.
    auto b = std::make_unique<TQxComboBox>(&FForm);
    TQxAddictedItem* item = b->AddictedTo().Add();
    item->SetComboBox(a);
    item->SetEnableLink(elLinked);
    a->SetEnabled(false);
    ASSERT_FALSE(b->Enabled());

    delete a; // b's dependency no longer has a box: it holds
    EXPECT_EQ(item->ComboBox(), nullptr);
    EXPECT_TRUE(b->Enabled());

    TQxComboBox* c = NewBox(1);
    // The same item takes a new box after the old one was destroyed, and registers b with it.
    b->AddictedTo().Items(0)->SetComboBox(c);
    EXPECT_EQ(c->AddictionNotify().Count(), 1);
    // Destroying the dependent box unregisters it from c.
    b.reset();
    EXPECT_EQ(c->AddictionNotify().Count(), 0);
}

TEST_F(TComboBox, LabelIsPlacedBesideTheBox)
{
    TQxComboBox* box = NewBox(0);
    // The label is made with the box and placed on the box's parent, not inside the box.
    TQxBoundLabel* label = box->EditLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), &FForm);
    label->resize(40, 13);
    box->SetBounds(100, 50, 120, 21);

    struct TCase
    {
        TLabelPosition position;
        QPoint at;
    };
    // With a 40 by 13 label and a 120 by 21 box at (100, 50), the default spacing is 3: left gives
    // 100 − 40 − 3 = 57, right 220 + 3 = 223, and both are centred vertically at 50 + (21 − 13) /
    // 2 = 54; above gives 50 − 13 − 3 = 34 and below 71 + 3 = 74.
    const TCase cases[] = {
        {lpLeft, {57, 54}}, {lpRight, {223, 54}}, {lpAbove, {100, 34}}, {lpBelow, {100, 74}}};
    for (const TCase& c : cases) {
        box->SetLabelPosition(c.position);
        EXPECT_EQ(label->pos(), c.at) << c.position;
    }
    box->SetLabelSpacing(0);
    // With spacing 0 the label below starts at the box's bottom, 50 + 21 = 71.
    EXPECT_EQ(label->pos(), QPoint(100, 71));

    // The label keeps its size and follows the box and its own size.
    box->SetLabelPosition(lpLeft);
    // A new caption changes the label's width; with spacing still 0 its right edge stays on the
    // box's left edge.
    label->SetCaption(QStringLiteral("Bereich"));
    EXPECT_EQ(label->pos().x(), 100 - label->width());
    box->SetBounds(10, 10, 120, 21);
    EXPECT_EQ(label->pos().x(), 10 - label->width());

    // A label destroyed from outside is let go of.
    delete label;
    EXPECT_EQ(box->EditLabel(), nullptr);
    // The box has let go of the deleted label, so placing it again must not touch it.
    box->SetLabelPosition(lpAbove);
}

TEST_F(TComboBox, LabelFollowsParentVisibilityAndEnabledState)
{
    // Made without a parent: the label then has none either, and takes the box's parent once the
    // box gets one.
    auto box = std::make_unique<TQxComboBox>();
    TQxBoundLabel* label = box->EditLabel();
    EXPECT_EQ(label->parentWidget(), nullptr);
    box->setParent(&FForm);
    EXPECT_EQ(label->parentWidget(), &FForm);
    FForm.show();
    box->show();
    EXPECT_TRUE(label->isVisible());
    box->hide();
    EXPECT_FALSE(label->isVisible());
    box->show();
    box->SetEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    box->SetEnabled(true);
    EXPECT_TRUE(label->isEnabled());

    // Destroying the box also destroys its label, though the label is a child of the form.
    box.reset();
    EXPECT_TRUE(FForm.findChildren<TQxBoundLabel*>().isEmpty());

    // A label its owner hid stays hidden when the box shows with its parent.
    QWidget panel;
    auto* quiet = new TQxComboBox(&panel);
    // Hidden before the panel shows, the label stays hidden while the box appears with the panel.
    quiet->EditLabel()->setVisible(false);
    panel.show();
    EXPECT_TRUE(quiet->isVisible());
    EXPECT_FALSE(quiet->EditLabel()->isVisible());
}

} // namespace
