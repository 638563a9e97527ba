/*
 * Implements the combo box with a caption label and enabling rules. Each box holds an ordered
 * collection of dependency items, each naming another box. The other box records the dependent in
 * FAddictionNotify, once per dependency, so that a change there can reach it. A change of
 * selection or enabled state calls ReevaluateDependents, which calls Reevaluate on each dependent;
 * Reevaluate folds its items' IsEnabled results into its own enabled flag, which spreads further
 * in the same way. The label is a sibling widget in the box's parent, placed by PlaceLabel and
 * shown, hidden and enabled along with the box.
 */
#include "UQxComboBox.h"

#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QEvent>

#include <limits>

namespace {

QString SCrossingReferences()
{
    return QCoreApplication::translate("UQxComboBox", "Überkreuzende Bezüge sind nicht erlaubt.");
}

// Every maximal run of the digits 0 to 9, as integers. A run beyond the 32-bit range
// raises EConvertError.
QList<int32_t> ParseIndexes(const QString& AText)
{
    QList<int32_t> result;
    qsizetype i = 0;
    while (i < AText.size()) {
        if (AText.at(i) < QLatin1Char('0') || AText.at(i) > QLatin1Char('9')) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        // The value is built in 64 bits so that one more digit cannot wrap before the range check;
        // "1; 3" gives 1 and 3, and an empty or digit-free text gives an empty list.
        int64_t value = 0;
        bool overflow = false;
        while (i < AText.size() && AText.at(i) >= QLatin1Char('0') && AText.at(i) <= QLatin1Char('9')) {
            // After an overflow the remaining digits are still consumed, so that the error message
            // shows the whole run, for example "2147483648".
            if (!overflow) {
                value = value * 10 + (AText.at(i).unicode() - u'0');
                overflow = value > std::numeric_limits<int32_t>::max();
            }
            ++i;
        }
        if (overflow)
            throw EConvertError(Format(SInvalidInteger(), AText.mid(start, i - start)));
        result.append(int32_t(value));
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxAddictedItem

TQxAddictedItem::TQxAddictedItem(TQxAddictedCollection* ACollection) : FCollection(ACollection) {}

TQxAddictedItem::~TQxAddictedItem()
{
    try {
        SetComboBox(nullptr);
    } catch (...) {
        // Letting go of a box never refuses; nothing else can fail here.
    }
}

TQxComboBox* TQxAddictedItem::Owner() const
{
    return FCollection ? FCollection->Owner() : nullptr;
}

int TQxAddictedItem::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

void TQxAddictedItem::SetComboBox(TQxComboBox* AValue)
{
    if (AValue == FComboBox)
        return;
    TQxComboBox* owner = Owner();
    // A box that depends on the owner would make a two-way dependency: refused before
    // anything changes.
    if (AValue && owner && owner->FAddictionNotify.Contains(AValue))
        throw Exception(SCrossingReferences());
    // The owner is removed from the old box's notify list before the new box gets it, so the count
    // per dependency stays balanced.
    if (FComboBox && owner)
        FComboBox->FAddictionNotify.Remove(owner);
    FComboBox = AValue;
    if (AValue && owner)
        AValue->FAddictionNotify.Add(owner);
    ReevaluateOwner();
}

void TQxAddictedItem::SetSiblingLink(TQxLogicalLink AValue)
{
    if (AValue == FSiblingLink)
        return;
    FSiblingLink = AValue;
    ReevaluateOwner();
}

void TQxAddictedItem::SetEnableLink(TQxEnableLink AValue)
{
    if (AValue == FEnableLink)
        return;
    FEnableLink = AValue;
    ReevaluateOwner();
}

void TQxAddictedItem::SetItemIndexLink(const QString& AValue)
{
    if (AValue == FItemIndexLink)
        return;
    // Parsing comes before any assignment, so an EConvertError leaves both the text and the index
    // list as they were.
    const QList<int32_t> indexes = ParseIndexes(AValue);
    FItemIndexLink = AValue;
    FItemIndexList.ReadFromList(&indexes);
    ReevaluateOwner();
}

bool TQxAddictedItem::IsEnabled() const
{
    const TQxComboBox* other = FComboBox;
    // A box that was never set, or that has since been destroyed (the QPointer is then null),
    // makes the dependency hold.
    if (!other)
        return true;
    bool result = true;
    switch (FEnableLink) {
    case elNone:
        break;
    case elLinked:
        result = other->Enabled();
        break;
    case elInverted:
        result = !other->Enabled();
        break;
    }
    // The index list is checked only when the enable condition has passed. Example: elLinked with
    // "1; 3", the other box enabled with item 2 selected, gives false.
    if (result && FItemIndexList.Count() > 0)
        result = FItemIndexList.Contains(other->ItemIndex());
    return result;
}

void TQxAddictedItem::ReevaluateOwner()
{
    if (TQxComboBox* owner = Owner())
        owner->Reevaluate();
}

// ---------------------------------------------------------------------------------------
// TQxAddictedCollection

TQxAddictedCollection::~TQxAddictedCollection()
{
    // Each item leaves the list before it is destroyed, because its destructor can re-evaluate the
    // owner, which walks this list.
    while (!FItems.empty())
        TakeLast().reset();
}

std::unique_ptr<TQxAddictedItem> TQxAddictedCollection::TakeLast()
{
    std::unique_ptr<TQxAddictedItem> item = std::move(FItems.back());
    FItems.pop_back();
    return item;
}

TQxAddictedItem* TQxAddictedCollection::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(Format(SListIndexError(), AIndex));
    return FItems[size_t(AIndex)].get();
}

int TQxAddictedCollection::IndexOf(const TQxAddictedItem* AItem) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AItem)
            return int(i);
    return -1;
}

TQxAddictedItem* TQxAddictedCollection::Add()
{
    FItems.push_back(std::make_unique<TQxAddictedItem>(this));
    return FItems.back().get();
}

void TQxAddictedCollection::Delete(int AIndex)
{
    // The index check throws before anything is removed.
    Items(AIndex); // checks the index
    // The item leaves the list before it is destroyed: destroying it evaluates the owner,
    // which walks the list.
    std::unique_ptr<TQxAddictedItem> item = std::move(FItems[size_t(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    item.reset();
    // The item's destructor re-evaluates the owner only when the item referred to a box, so the
    // owner is evaluated here once more without the item.
    if (FOwner)
        FOwner->Reevaluate();
}

void TQxAddictedCollection::Clear()
{
    while (!FItems.empty())
        TakeLast().reset();
    if (FOwner)
        FOwner->Reevaluate();
}

// ---------------------------------------------------------------------------------------
// TQxBoundLabel

TQxBoundLabel::TQxBoundLabel(TQxComboBox* AOwner) : QLabel(nullptr), FOwner(AOwner)
{
    // The label is created without a parent; the box's constructor moves it into the box's parent,
    // so it is a sibling of the box.
    setTextFormat(Qt::PlainText);
    adjustSize();
}

void TQxBoundLabel::SetCaption(const QString& AValue)
{
    setText(AValue);
    // The label's size is fixed before placing it, because lpAbove and lpLeft place it by its
    // height or width.
    adjustSize();
    if (FOwner)
        FOwner->PlaceLabel();
}

void TQxBoundLabel::resizeEvent(QResizeEvent* AEvent)
{
    QLabel::resizeEvent(AEvent);
    if (FOwner)
        FOwner->PlaceLabel();
}

// ---------------------------------------------------------------------------------------
// TQxComboBox

TQxComboBox::TQxComboBox(QWidget* AParent) : QComboBox(AParent), FAddictedTo(this)
{
    setEditable(false);
    FEditLabel = new TQxBoundLabel(this);
    if (AParent) {
        // The label stays hidden while the box has been hidden by a call.
        FEditLabel->setParent(AParent);
        FEditLabel->setVisible(!ExplicitlyHidden());
    }
    PlaceLabel();
    // Any change of the current item, including one made by code, re-evaluates the dependents. A
    // choice by the user (activated) also fires OnItemIndexChanged.
    connect(this, &QComboBox::currentIndexChanged, this,
            [this] { QxGuard([this] { ReevaluateDependents(); }); });
    connect(this, &QComboBox::activated, this, [this] { QxGuard([this] { ItemIndexChanged(); }); });
}

TQxComboBox::~TQxComboBox()
{
    // From here on, Reevaluate and ReevaluateDependents of this box return at once, including the
    // calls made while the items below are destroyed.
    FDestroying = true;
    disconnect(this, nullptr, this, nullptr);
    // Boxes that depend on this one let go of it and are evaluated again.
    std::vector<TQxComboBox*> dependents;
    for (const auto& item : FAddictionNotify)
        dependents.push_back(item.FValue);
    for (TQxComboBox* box : dependents) {
        // The link is cut directly, not through SetComboBox, so that this box's own notify list
        // does not change while it is walked. A box that depends more than once appears once per
        // dependency and is evaluated each time.
        for (const auto& item : box->FAddictedTo)
            if (item->FComboBox == this)
                item->FComboBox = nullptr;
        QxGuard([box] { box->Reevaluate(); });
    }
    FAddictionNotify.Clear();
    // This box's own dependencies let go of the boxes they refer to.
    FAddictedTo.Clear();
    // The label is a sibling and is not destroyed along with the box; data() is null if the label
    // was already destroyed from outside.
    delete FEditLabel.data();
}

void TQxComboBox::SetLabelPosition(TLabelPosition AValue)
{
    FLabelPosition = AValue;
    PlaceLabel();
}

void TQxComboBox::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    setGeometry(ALeft, ATop, AWidth, AHeight);
    PlaceLabel();
}

void TQxComboBox::SetLabelSpacing(int AValue)
{
    FLabelSpacing = AValue;
    PlaceLabel();
}

void TQxComboBox::SetValues(const QStringList& AValue)
{
    FValues = AValue;
}

QString TQxComboBox::ValueByIndex(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FValues.size())
        return QString();
    return FValues.at(AIndex);
}

bool TQxComboBox::SetSelectedByValue(const QString& AValue)
{
    int index = -1;
    for (int i = 0; i < FValues.size(); ++i)
        if (FValues.at(i).compare(AValue, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    // A value found beyond the item count selects nothing. Example: five values, three items, a
    // match at 4 gives -1.
    SetItemIndex(index < count() ? index : -1);
    return ItemIndex() >= 0;
}

void TQxComboBox::SetItemIndex(int AValue)
{
    setCurrentIndex(AValue);
    // This runs even when the index does not change, so OnItemIndexChanged fires on every call.
    ItemIndexChanged();
}

void TQxComboBox::Clear()
{
    clear();
    FValues.clear();
}

void TQxComboBox::Loaded()
{
    ReevaluateDependents();
}

void TQxComboBox::SetEnabled(bool AValue)
{
    // Compared with the box's own flag, not the effective state that a parent can force.
    const bool changed = AValue != Enabled();
    FSettingEnabled = true;
    FEnabledFollowed = false;
    setEnabled(AValue);
    FSettingEnabled = false;
    // Under a disabled parent the widget's state does not change and no event follows.
    if (changed && !FEnabledFollowed)
        FollowEnabled();
}

void TQxComboBox::Reevaluate()
{
    if (FDestroying || FEvaluating)
        return;
    // A box already being evaluated further up (a cycle of dependencies) is left alone.
    FEvaluating = true;
    // With no dependencies the box is enabled.
    bool result = true;
    bool first = true;
    // Items combine strictly from left to right, with no precedence. Example: A holds, B with
    // llAnd fails, C with llOr holds gives (A and B) or C, which is true.
    for (const auto& item : FAddictedTo) {
        if (first) {
            result = item->IsEnabled();
            first = false;
            continue;
        }
        switch (item->SiblingLink()) {
        case llAnd:
            result = result && item->IsEnabled();
            break;
        case llOr:
            result = result || item->IsEnabled();
            break;
        case llAndNot:
            result = result && !item->IsEnabled();
            break;
        case llOrNot:
            result = result || !item->IsEnabled();
            break;
        }
    }
    try {
        SetEnabled(result);
    } catch (...) {
        // The guard is released before the exception is passed on, so that later evaluations are
        // not blocked.
        FEvaluating = false;
        throw;
    }
    FEvaluating = false;
}

void TQxComboBox::ReevaluateDependents()
{
    if (FDestroying)
        return;
    // The dependents are copied because evaluating them can change links. A box that has left the
    // notify list during the loop is skipped.
    std::vector<TQxComboBox*> dependents;
    for (const auto& item : FAddictionNotify)
        dependents.push_back(item.FValue);
    for (TQxComboBox* box : dependents)
        if (FAddictionNotify.Contains(box))
            box->Reevaluate();
}

bool TQxComboBox::event(QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::ParentChange:
        if (FEditLabel) {
            // The label moves to the box's new parent; its visibility is set only when there is a
            // parent.
            FEditLabel->setParent(parentWidget());
            if (parentWidget())
                FEditLabel->setVisible(!ExplicitlyHidden());
            PlaceLabel();
        }
        break;
    case QEvent::ShowToParent:
        // The label follows when the box is shown again after a hide; the first showing
        // with its parent leaves a label alone that its owner has hidden.
        if (FEditLabel && parentWidget() && FHiddenByOwner)
            FEditLabel->setVisible(true);
        FHiddenByOwner = false;
        break;
    case QEvent::HideToParent:
        if (FEditLabel)
            FEditLabel->setVisible(false);
        FHiddenByOwner = true;
        break;
    case QEvent::LayoutDirectionChange:
        if (FEditLabel)
            FEditLabel->setLayoutDirection(layoutDirection());
        break;
    default:
        break;
    }
    return QComboBox::event(AEvent);
}

void TQxComboBox::changeEvent(QEvent* AEvent)
{
    QComboBox::changeEvent(AEvent);
    if (AEvent->type() == QEvent::EnabledChange)
        QxGuard([this] { FollowEnabled(); });
}

void TQxComboBox::moveEvent(QMoveEvent* AEvent)
{
    QComboBox::moveEvent(AEvent);
    PlaceLabel();
}

void TQxComboBox::resizeEvent(QResizeEvent* AEvent)
{
    QComboBox::resizeEvent(AEvent);
    PlaceLabel();
}

void TQxComboBox::PlaceLabel()
{
    if (!FEditLabel)
        return;
    // Box and label share a parent, so the box's geometry and the label's position use the same
    // coordinates. Example: lpLeft, box at (100, 50) of 120×24, label 40×16, spacing 3 gives (57,
    // 54).
    const QRect box = geometry();
    const int w = FEditLabel->width();
    const int h = FEditLabel->height();
    const int s = FLabelSpacing;
    QPoint at;
    switch (FLabelPosition) {
    case lpAbove:
        at = QPoint(box.x(), box.y() - h - s);
        break;
    case lpBelow:
        at = QPoint(box.x(), box.y() + box.height() + s);
        break;
    case lpLeft:
        at = QPoint(box.x() - w - s, box.y() + (box.height() - h) / 2);
        break;
    case lpRight:
        at = QPoint(box.x() + box.width() + s, box.y() + (box.height() - h) / 2);
        break;
    }
    FEditLabel->move(at);
}

void TQxComboBox::FollowEnabled()
{
    if (FSettingEnabled)
        FEnabledFollowed = true;
    if (FEditLabel)
        FEditLabel->setEnabled(Enabled());
    ReevaluateDependents();
}

void TQxComboBox::ItemIndexChanged()
{
    ReevaluateDependents();
    if (OnItemIndexChanged)
        OnItemIndexChanged(this);
}

bool TQxComboBox::ExplicitlyHidden() const
{
    // True only after an explicit hide; a box that merely has not been shown yet does not count.
    return testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden);
}
