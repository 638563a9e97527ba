// The program's combo box: a drop-down list with a caption label that follows it, a value
// and a description per item, and rules that enable it only while other combo boxes are
// enabled or show certain items.
#pragma once

#include "UQxLists.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The same declaration as the device protocol's (a repeated alias of one type is allowed).
using TNotifyEvent = std::function<void(QObject* ASender)>;

// How a dependency combines with the result of the dependencies before it.
enum TQxLogicalLink
{
    llAnd,
    llOr,
    llAndNot,
    llOrNot
};

// The condition a dependency puts on the other box's enabled state.
enum TQxEnableLink
{
    elNone,    // plays no part
    elLinked,  // the other box must be enabled
    elInverted // the other box must be disabled
};

// Where the caption label sits beside its box.
enum TLabelPosition
{
    lpAbove,
    lpBelow,
    lpLeft,
    lpRight
};

class TQxComboBox;
class TQxAddictedCollection;

// One dependency of its owning box on another box.
class TQxAddictedItem
{
public:
    explicit TQxAddictedItem(TQxAddictedCollection* ACollection);
    // Lets go of the other box first (SetComboBox(nullptr)).
    ~TQxAddictedItem();
    TQxAddictedItem(const TQxAddictedItem&) = delete;
    TQxAddictedItem& operator=(const TQxAddictedItem&) = delete;

    TQxAddictedCollection* Collection() const { return FCollection; }
    // The box that owns the collection.
    TQxComboBox* Owner() const;
    int Index() const;

    // The box depended on; nullptr: the dependency holds. A box that depends on the
    // owning box is refused with "Überkreuzende Bezüge sind nicht erlaubt." and nothing
    // changes. The owning box is re-evaluated after a change.
    TQxComboBox* ComboBox() const { return FComboBox; }
    void SetComboBox(TQxComboBox* AValue);
    // Combination with the dependencies before this one (unused for the first).
    TQxLogicalLink SiblingLink() const { return FSiblingLink; }
    void SetSiblingLink(TQxLogicalLink AValue);
    TQxEnableLink EnableLink() const { return FEnableLink; }
    void SetEnableLink(TQxEnableLink AValue);
    // The item indexes of the other box for which the dependency holds, as decimal
    // numbers separated by anything that is no digit ("1; 3"); empty: any index.
    const QString& ItemIndexLink() const { return FItemIndexLink; }
    void SetItemIndexLink(const QString& AValue);
    const TQxIndexList& ItemIndexList() const { return FItemIndexList; }

    // Whether the dependency holds now.
    bool IsEnabled() const;

private:
    friend class TQxComboBox;
    void ReevaluateOwner();

    TQxAddictedCollection* FCollection;
    QPointer<TQxComboBox> FComboBox;
    TQxLogicalLink FSiblingLink = llAnd;
    TQxEnableLink FEnableLink = elNone;
    QString FItemIndexLink;
    TQxIndexList FItemIndexList;
};

// The dependencies of one box, in order. The collection owns its items.
class TQxAddictedCollection
{
public:
    using const_iterator = std::vector<std::unique_ptr<TQxAddictedItem>>::const_iterator;

    explicit TQxAddictedCollection(TQxComboBox* AOwner) : FOwner(AOwner) {}
    ~TQxAddictedCollection();
    TQxAddictedCollection(const TQxAddictedCollection&) = delete;
    TQxAddictedCollection& operator=(const TQxAddictedCollection&) = delete;

    TQxComboBox* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    // An index outside 0..Count-1 raises EListError.
    TQxAddictedItem* Items(int AIndex) const;
    TQxAddictedItem* operator[](int AIndex) const { return Items(AIndex); }
    int IndexOf(const TQxAddictedItem* AItem) const;
    // A new dependency at the end (no other box: it holds).
    TQxAddictedItem* Add();
    // Removes and destroys a dependency; the owning box is re-evaluated.
    void Delete(int AIndex);
    void Clear();

    const_iterator begin() const { return FItems.cbegin(); }
    const_iterator end() const { return FItems.cend(); }

private:
    // Removes the last item from the list and hands it over.
    std::unique_ptr<TQxAddictedItem> TakeLast();

    TQxComboBox* FOwner;
    std::vector<std::unique_ptr<TQxAddictedItem>> FItems;
};

// The caption label of a combo box. Its text is plain text; it takes the size of its
// caption.
class TQxBoundLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TQxBoundLabel(TQxComboBox* AOwner);
    // Sets the caption and sizes the label to it.
    void SetCaption(const QString& AValue);
    TQxComboBox* Owner() const { return FOwner; }

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    QPointer<TQxComboBox> FOwner;
};

class TQxComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TQxComboBox(QWidget* AParent = nullptr);
    ~TQxComboBox() override;

    // The caption label (a sibling of the box, placed beside it); nullptr once it was
    // destroyed from outside.
    TQxBoundLabel* EditLabel() const { return FEditLabel; }
    TLabelPosition LabelPosition() const { return FLabelPosition; }
    void SetLabelPosition(TLabelPosition AValue);
    // Places the box in its parent; the label follows at once.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // Gap between box and label in pixels.
    int LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int AValue);

    // Free descriptions, one per item.
    QStringList& Description() { return FDescription; }
    const QStringList& Description() const { return FDescription; }
    void SetDescription(const QStringList& AValue) { FDescription = AValue; }
    // The stored value of each item, by item index.
    QStringList& Values() { return FValues; }
    const QStringList& Values() const { return FValues; }
    virtual void SetValues(const QStringList& AValue);

    // The dependencies of this box.
    TQxAddictedCollection& AddictedTo() { return FAddictedTo; }
    const TQxAddictedCollection& AddictedTo() const { return FAddictedTo; }
    // The boxes that depend on this one, counted per dependency.
    const TQxIndexListT<TQxComboBox*>& AddictionNotify() const { return FAddictionNotify; }

    // The value of item AIndex; empty outside the value list.
    virtual QString ValueByIndex(int AIndex) const;
    // ValueByIndex of the selected item.
    QString ValueBySelected() const { return ValueByIndex(ItemIndex()); }
    // Selects the item whose value equals AValue (case ignored), or no item; true when an
    // item is selected afterwards.
    virtual bool SetSelectedByValue(const QString& AValue);

    int ItemIndex() const { return currentIndex(); }
    // Selects item AValue (-1: none), then re-evaluates the dependents and fires
    // OnItemIndexChanged. A selection by the user does the same.
    virtual void SetItemIndex(int AValue);
    // Removes the items and empties the value list; the descriptions stay.
    void Clear();
    // Re-evaluates the dependents once a form has set the box up.
    void Loaded();

    // The box's own enabled flag (a disabled parent does not clear it).
    bool Enabled() const { return !testAttribute(Qt::WA_ForceDisabled); }
    // Sets the own enabled flag; the label follows and the dependents are re-evaluated.
    void SetEnabled(bool AValue);

    // Sets the enabled state from the dependencies.
    void Reevaluate();
    // Re-evaluates every box that depends on this one.
    void ReevaluateDependents();

    TNotifyEvent OnItemIndexChanged;

protected:
    bool event(QEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void moveEvent(QMoveEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    friend class TQxAddictedItem;
    friend class TQxBoundLabel;
    void PlaceLabel();
    void FollowEnabled();
    void ItemIndexChanged();
    bool ExplicitlyHidden() const;

    QPointer<TQxBoundLabel> FEditLabel;
    TLabelPosition FLabelPosition = lpAbove;
    int FLabelSpacing = 3;
    QStringList FDescription;
    QStringList FValues;
    TQxAddictedCollection FAddictedTo;
    TQxIndexListT<TQxComboBox*> FAddictionNotify;
    bool FDestroying = false;
    bool FEvaluating = false;
    bool FSettingEnabled = false;
    bool FEnabledFollowed = false;
    // The box was hidden by a call (not with its parent) and not shown since.
    bool FHiddenByOwner = false;
};
