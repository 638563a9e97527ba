// The fill-level list frame: the setting control of a fill-level calibration table, a list
// of pairs of fill level (litres) and sensor resistance (ohms) over 16 consecutive device
// parameters: the first holds the number of entries, the next 15 one entry each as an
// unsigned 32-bit number (fill level in bits 0 to 15, resistance in bits 16 to 31; 0 for
// a slot without entry).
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
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& AValue) { FCaption = AValue; }
    bool Modified() const { return FModified; }
    void SetModified(bool AValue) { FModified = AValue; }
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

    // The entries as shown, in list order: fill level and resistance.
    QList<QPair<int, int>> Entries() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void AddButtonClick();
    void EditButtonClick();
    void DeleteButtonClick();
    void UpdateButtons();
    void AddEntry(const QString& AFillLevel, const QString& AResistance);
    void Sort();
    static int EntryNumber(const QTreeWidgetItem* AItem, int AColumn);

    QToolBar* FToolBar;
    QToolButton* FAddButton;
    QToolButton* FDeleteButton;
    QToolButton* FEditButton;
    QTreeWidget* FEntryList;
    TConfigListEditor* FEditor = nullptr;

    int FValueID = 0;
    QString FCaption;
    int FSettedCount = 0;
    bool FModified = false;
};
