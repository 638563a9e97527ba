// Generic containers of the library.
#pragma once

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

// A list of class references of one base class, each at most once, in the order they
// were added. A class reference is a pointer to the class's description object (for the
// hash classes TQxCryptographicHashClass), which lives as long as the program.
template <class TClassRef> class TQxClassPool
{
public:
    using const_iterator = typename std::vector<TClassRef>::const_iterator;

    TQxClassPool() = default;
    virtual ~TQxClassPool() = default;
    TQxClassPool(const TQxClassPool&) = delete;
    TQxClassPool& operator=(const TQxClassPool&) = delete;

    // Adds the class; a class already present is ignored.
    void Add(TClassRef AClass)
    {
        if (AClass && !Exists(AClass))
            FItems.push_back(AClass);
    }
    // Adds each class in order.
    void Add(std::initializer_list<TClassRef> AClasses)
    {
        for (TClassRef c : AClasses)
            Add(c);
    }
    bool Exists(TClassRef AClass) const
    {
        return std::find(FItems.begin(), FItems.end(), AClass) != FItems.end();
    }
    int Count() const { return int(FItems.size()); }
    // The class at AIndex; an index outside 0..Count-1 raises EListError.
    TClassRef Items(int AIndex) const
    {
        if (AIndex < 0 || AIndex >= Count())
            throw EListError(Format(SListIndexError(), AIndex));
        return FItems[size_t(AIndex)];
    }

    const_iterator begin() const { return FItems.begin(); }
    const_iterator end() const { return FItems.end(); }

private:
    std::vector<TClassRef> FItems;
};
