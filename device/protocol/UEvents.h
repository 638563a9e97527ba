// Notify events: the single event type of the program's objects and the multicast event
// that lets several listeners subscribe to one notification.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

// A single notification of an object; the sender is the object that fires it.
using TNotifyEvent = std::function<void(QObject* ASender)>;

// A member function bound to its object. Two handlers are equal when they name the same
// object and the same member function, so a listener can remove the handler it added.
template <class... TArgs> class TMethodEvent
{
public:
    TMethodEvent() = default;

    template <class C, class M>
    TMethodEvent(C* AObject, void (M::*AMethod)(TArgs...))
        : FHolder(std::make_shared<const THolder<M>>(static_cast<M*>(AObject), AMethod))
    {
    }

    explicit operator bool() const { return FHolder != nullptr; }

    void operator()(TArgs... AArgs) const
    {
        if (FHolder)
            FHolder->Invoke(AArgs...);
    }

    friend bool operator==(const TMethodEvent& ALeft, const TMethodEvent& ARight)
    {
        if (!ALeft.FHolder || !ARight.FHolder)
            return !ALeft.FHolder && !ARight.FHolder;
        return ALeft.FHolder->Equals(*ARight.FHolder);
    }

private:
    struct IHolder
    {
        virtual ~IHolder() = default;
        virtual void Invoke(TArgs... AArgs) const = 0;
        virtual bool Equals(const IHolder& AOther) const = 0;
    };

    template <class M> struct THolder final : IHolder
    {
        THolder(M* AObject, void (M::*AMethod)(TArgs...)) : Object(AObject), Method(AMethod) {}
        void Invoke(TArgs... AArgs) const override { (Object->*Method)(AArgs...); }
        bool Equals(const IHolder& AOther) const override
        {
            if (typeid(AOther) != typeid(THolder))
                return false;
            const auto& other = static_cast<const THolder&>(AOther);
            return other.Object == Object && other.Method == Method;
        }
        M* Object;
        void (M::*Method)(TArgs...);
    };

    std::shared_ptr<const IHolder> FHolder;
};

// The handler type of TMultiNotifyEvent.
using TNotifyMethod = TMethodEvent<QObject*>;

// Several handlers of one event, called in the order they were added. The same handler
// may be added more than once; it is then called once per addition.
template <class T> class TGenericMultiEvent
{
public:
    TGenericMultiEvent() = default;
    TGenericMultiEvent(const TGenericMultiEvent&) = delete;
    TGenericMultiEvent& operator=(const TGenericMultiEvent&) = delete;
    virtual ~TGenericMultiEvent() = default;

    void Add(const T& AEvent) { FEvents.push_back(AEvent); }

    // Removes the first handler equal to AEvent; nothing when there is none.
    void Remove(const T& AEvent)
    {
        for (auto it = FEvents.begin(); it != FEvents.end(); ++it) {
            if (*it == AEvent) {
                FEvents.erase(it);
                return;
            }
        }
    }

    int Count() const { return int(FEvents.size()); }

protected:
    std::vector<T> FEvents;
};

class TMultiNotifyEvent : public TGenericMultiEvent<TNotifyMethod>
{
public:
    // Calls every handler with ASender, in the order they were added.
    void Execute(QObject* ASender);
};
