// Small lists of the library: the sorted, counted index list.
#pragma once

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

// One key of an index list and how many times it was added and not yet removed.
template <class TKey> struct TQxIndexListItemT
{
    TKey FValue{};
    int FRefCount = 0;
};

// A sorted multiset: each key at most once, in ascending order, with a count of how many
// times it was added. Keys are 32-bit integers (TQxIndexList) or, where objects are
// counted, pointers (ordered by address).
template <class TKey> class TQxIndexListT
{
public:
    using TItem = TQxIndexListItemT<TKey>;
    using const_iterator = typename std::vector<TItem>::const_iterator;

    TQxIndexListT() = default;
    virtual ~TQxIndexListT() = default;
    TQxIndexListT(const TQxIndexListT&) = delete;
    TQxIndexListT& operator=(const TQxIndexListT&) = delete;

    int Count() const { return int(FList.size()); }
    int Capacity() const { return int(FList.capacity()); }
    // The record at AIndex; an index outside 0..Count-1 raises EListError.
    TItem Items(int AIndex) const
    {
        CheckIndex(AIndex);
        return FList[size_t(AIndex)];
    }
    TItem operator[](int AIndex) const { return Items(AIndex); }

    // Adds one count of the key (a new key is inserted at its place with count 1) and
    // returns the key's index.
    int Add(TKey AItem)
    {
        bool found = false;
        const int index = Find(AItem, found);
        if (found)
            ++FList[size_t(index)].FRefCount;
        else
            FList.insert(FList.begin() + index, TItem{AItem, 1});
        return index;
    }
    // Removes one count of the key; returns the key's index before the removal, or -1
    // when the key is absent.
    int Remove(TKey AItem)
    {
        const int index = IndexOf(AItem);
        if (index >= 0)
            Delete(index, false);
        return index;
    }
    // Drops one count of the record at AIndex, or all of them with AForce; a record left
    // without count is removed. An index outside 0..Count-1 raises EListError.
    void Delete(int AIndex, bool AForce)
    {
        CheckIndex(AIndex);
        TItem& item = FList[size_t(AIndex)];
        if (AForce)
            item.FRefCount = 0;
        else
            --item.FRefCount;
        if (item.FRefCount < 1)
            FList.erase(FList.begin() + AIndex);
    }
    // The key's index, or -1.
    int IndexOf(TKey AItem) const
    {
        bool found = false;
        const int index = Find(AItem, found);
        return found ? index : -1;
    }
    bool Contains(TKey AItem) const { return IndexOf(AItem) >= 0; }
    // The first and last record; an empty list raises EListError.
    TItem First() const { return Items(0); }
    TItem Last() const { return Items(Count() - 1); }
    void Clear() { FList.clear(); }

    // Clear, then Add of every entry of AList; only Clear when AList is nullptr.
    void ReadFromList(const QList<TKey>* AList)
    {
        Clear();
        if (!AList)
            return;
        for (const TKey& key : *AList)
            Add(key);
    }
    // Replaces the content of AList (when given) by each key as many times as its count,
    // in order, and trims the list's capacity to its count.
    void WriteToList(QList<TKey>* AList) const
    {
        if (!AList)
            return;
        AList->clear();
        for (const TItem& item : FList)
            for (int n = 0; n < item.FRefCount; ++n)
                AList->append(item.FValue);
        AList->squeeze();
    }

    const_iterator begin() const { return FList.cbegin(); }
    const_iterator end() const { return FList.cend(); }

private:
    // Binary search: the key's index when present (AFound true), else the index at which
    // it would be inserted.
    int Find(TKey AItem, bool& AFound) const
    {
        const auto it =
            std::lower_bound(FList.begin(), FList.end(), AItem, [](const TItem& AEntry, TKey AKey) {
                return std::less<TKey>()(AEntry.FValue, AKey);
            });
        AFound = it != FList.end() && !std::less<TKey>()(AItem, it->FValue);
        return int(it - FList.begin());
    }
    void CheckIndex(int AIndex) const
    {
        if (AIndex < 0 || AIndex >= Count())
            throw EListError(Format(SListIndexError(), AIndex));
    }

    std::vector<TItem> FList;
};

using TQxIndexListItem = TQxIndexListItemT<int32_t>;
using TQxIndexList = TQxIndexListT<int32_t>;
