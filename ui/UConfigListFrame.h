// The fill-level list frame: the setting control of a fill-level calibration table, a list
// of pairs of fill level (litres) and sensor resistance (ohms) over 16 consecutive device
// parameters: the first holds the number of entries, the next 15 one entry each as an
// unsigned 32-bit number (fill level in bits 0 to 15, resistance in bits 16 to 31; 0 for
// a slot without entry).
//
// The parameters are device values of the list setting's size and signedness. An entry of
// a list wider than 4 bytes may hold more than the pair: it is kept, shown and given back
// as the whole value that came, until the user sets a new pair for it.
#pragma once

#include "UDeviceConfigCtrls.h"
#include "UQxGraphicUtils.h"

#include <QFrame>

class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TConfigListEditor;

class TConfigListFrame : public QFrame, public IConfigCtrl
{
    Q_OBJECT
public:
    // Slots of a list: the count and 15 entries.
    static constexpr int MaxEntries = 15;

    explicit TConfigListFrame(QWidget* AParent = nullptr);

    int ValueID() const { return FValueID; }
    void SetValueID(int AValue) { FValueID = AValue; }
    // Size in bytes and signedness of the list's device values; 4 bytes unsigned unless set.
    int ValueSize() const { return FValueSize; }
    void SetValueSize(int AValue) { FValueSize = AValue; }
    bool ValueSigned() const { return FValueSigned; }
    void SetValueSigned(bool AValue) { FValueSigned = AValue; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& AValue) { FCaption = AValue; }
    bool Modified() const { return FModified; }
    void SetModified(bool AValue) { FModified = AValue; }
    // The list lacks entries of its device or file: the last load announced more entries
    // than it gave (an entry that failed to read, a value refused or a load that stopped),
    // or the read did not give the list's count. Such a list has no value to save or write
    // until a load gives it whole, whatever the user does to it in between.
    bool Incomplete() const { return FIncomplete; }
    void SetIncomplete(bool AValue) { FIncomplete = AValue; }
    // The frame's colour and the tool bar's background.
    void SetBgColor(TColor AColor);

    // The editor the frame edits its entries with; the program's editor when none is set.
    TConfigListEditor& Editor();
    void SetEditor(TConfigListEditor* AEditor) { FEditor = AEditor; }

    // IConfigCtrl
    QWidget* IGetInstance() override { return this; }
    bool IIsValueAvailable() override;
    bool IIsModified() override { return FModified; }
    void ISetModified(bool AValue) override { FModified = AValue; }
    QString IGetDisplayLabel() override { return FCaption; }
    QString IGetDisplayText() override { return QString(); }
    int IItemCount() override { return MaxEntries + 1; }
    int IGetID(int AIndex) override { return FValueID + AIndex; }
    QString IGetValue(int AIndex) override;
    bool ISetValue(int AIndex, const QString& AValue) override;
    void IClearValue(int AIndex) override;

    QTreeWidget* EntryList() const { return FEntryList; }
    QToolBar* ToolBar() const { return FToolBar; }
    QToolButton* AddButton() const { return FAddButton; }
    QToolButton* DeleteButton() const { return FDeleteButton; }
    QToolButton* EditButton() const { return FEditButton; }

    // The entries in list order: fill level (bits 0 to 15) and resistance (bits 16 to 31).
    QList<QPair<int, int>> Entries() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void AddButtonClick();
    void EditButtonClick();
    void DeleteButtonClick();
    void UpdateButtons();
    // Bytes of a value as the list keeps it: the setting's size, at least the 4 of a pair.
    int KeptSize() const;
    // A device value of the list from text; raises the conversion error for a text that is
    // no number or lies beyond the list's size.
    uint64_t ValueBits(const QString& AText) const;
    // The number of the bits of a value, in the list's signedness.
    TConfigValue ValueOf(uint64_t ABits) const;
    QString ValueText(uint64_t ABits) const;
    static uint64_t PairBits(int AFillLevel, int AResistance);
    // An entry whose bits above the pair are all 0.
    static bool IsPair(uint64_t ABits);
    // Adds an entry at the end; sets an entry's value and how it shows.
    void AddEntry(uint64_t ABits);
    void SetEntry(QTreeWidgetItem* AItem, uint64_t ABits);
    void ShowEntry(QTreeWidgetItem* AItem);
    static uint64_t EntryBits(const QTreeWidgetItem* AItem);
    void Sort();

    QToolBar* FToolBar;
    QToolButton* FAddButton;
    QToolButton* FDeleteButton;
    QToolButton* FEditButton;
    QTreeWidget* FEntryList;
    TConfigListEditor* FEditor = nullptr;

    int FValueID = 0;
    int FValueSize = 4;
    bool FValueSigned = false;
    QString FCaption;
    int FSettedCount = 0;
    bool FModified = false;
    bool FIncomplete = false;
};
