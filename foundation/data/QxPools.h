// Allocation helpers of the document classes (XML and JSON), whose trees hold many small
// nodes and many repeated names.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// Names repeat throughout a document: one shared copy of each (QString shares its data).
class QxNamePool
{
public:
    QxNamePool() : FSlots(256) {}

    QString Get(QStringView AName)
    {
        if (AName.isEmpty())
            return QString();
        if (FCount * 2 >= FSlots.size())
            Grow();
        const size_t mask = FSlots.size() - 1;
        for (size_t i = Hash(AName) & mask;; i = (i + 1) & mask) {
            QString& slot = FSlots[i];
            if (slot.isNull()) {
                slot = AName.toString();
                ++FCount;
                return slot;
            }
            if (slot.size() == AName.size() &&
                std::memcmp(slot.constData(), AName.data(), size_t(AName.size()) * sizeof(QChar)) == 0)
                return slot;
        }
    }

    // Length and the first and last four units: cheap, and enough to tell the names of
    // a document apart (equal hashes are compared in full anyway).
    static size_t Hash(QStringView AName)
    {
        const qsizetype n = AName.size();
        uint64_t head = 0, tail = 0;
        if (n >= 4) {
            std::memcpy(&head, AName.data(), 8);
            std::memcpy(&tail, AName.data() + n - 4, 8);
        } else if (n > 0)
            std::memcpy(&head, AName.data(), size_t(n) * 2);
        const uint64_t hash = (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ uint64_t(n);
        return size_t(hash >> 32 ^ hash >> 13);
    }

private:
    void Grow()
    {
        std::vector<QString> old(FSlots.size() * 2);
        old.swap(FSlots);
        const size_t mask = FSlots.size() - 1;
        for (QString& name : old)
            if (!name.isNull()) {
                size_t i = Hash(name) & mask;
                while (!FSlots[i].isNull())
                    i = (i + 1) & mask;
                FSlots[i] = std::move(name);
            }
    }

    std::vector<QString> FSlots;
    size_t FCount = 0;
};

// Blocks of one size for the calling thread, handed out from slabs and kept for reuse
// (never returned to the system). A block freed in another thread joins that thread's
// blocks. Under AddressSanitizer every block is a heap block of its own, so that the
// sanitizer sees each use after free.
template <size_t Size> class QxBlockPool
{
public:
    static void* Get()
    {
#if defined(__SANITIZE_ADDRESS__)
        return ::operator new(Size);
#else
        TList& list = List();
        if (!list.First) {
            constexpr size_t count = 256;
            auto* slab = static_cast<char*>(::operator new(BlockSize* count));
            for (size_t i = 0; i < count; ++i)
                Link(list, slab + i * BlockSize);
        }
        TFree* block = list.First;
        list.First = block->Next;
        return block;
#endif
    }

    static void Put(void* APointer) noexcept
    {
#if defined(__SANITIZE_ADDRESS__)
        ::operator delete(APointer);
#else
        if (APointer)
            Link(List(), APointer);
#endif
    }

private:
    struct TFree
    {
        TFree* Next;
    };
    struct TList
    {
        TFree* First = nullptr;
    };
    static constexpr size_t Align = alignof(std::max_align_t);
    static constexpr size_t BlockSize =
        ((Size < sizeof(TFree) ? sizeof(TFree) : Size) + Align - 1) / Align * Align;

    static TList& List()
    {
        static thread_local TList list;
        return list;
    }
    static void Link(TList& AList, void* ABlock)
    {
        auto* block = static_cast<TFree*>(ABlock);
        block->Next = AList.First;
        AList.First = block;
    }
};
