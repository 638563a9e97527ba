// Deferred calls: a piece of code posted to run later in the GUI thread. Calls may be
// posted from any thread; they run in the GUI thread after the events already queued,
// one at a time, in the order they were posted, each inside the shared guard (an
// exception goes to the application's exception handling and the event loop goes on).
#pragma once

#include <QFlags>

#include <functional>
#include <memory>

enum TQxSynchronizerOption
{
    soAutoFree = 0x1 // the call object is destroyed after it ran (also when it raised)
};
Q_DECLARE_FLAGS(TQxSynchronizerOptions, TQxSynchronizerOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxSynchronizerOptions)

class TQxSynchronizerBase
{
public:
    virtual ~TQxSynchronizerBase();
    TQxSynchronizerBase(const TQxSynchronizerBase&) = delete;
    TQxSynchronizerBase& operator=(const TQxSynchronizerBase&) = delete;

    TQxSynchronizerOptions Options() const { return FOptions; }
    void SetOptions(TQxSynchronizerOptions AValue) { FOptions = AValue; }

    // Runs the call in the GUI thread; AParam is what travelled with it.
    virtual void Execute(void* AParam) = 0;

protected:
    TQxSynchronizerBase() : FAlive(std::make_shared<char>(0)) {}
    // Posts AObject with the parameter ACell (released after the call ran, or when it
    // never runs). An object with soAutoFree belongs to the posted call from now on;
    // any other object must stay alive until its call ran: one destroyed before is
    // passed over. Without an application object the posting fails with EOSError and
    // nothing is taken over.
    static void Post(TQxSynchronizerBase* AObject, std::shared_ptr<void> ACell);

private:
    std::shared_ptr<char> FAlive; // expires when the object is destroyed
    TQxSynchronizerOptions FOptions;
};

// A deferred call of a procedure without parameters.
class TQxSynchronizer : public TQxSynchronizerBase
{
public:
    using THandler = std::function<void()>;

    explicit TQxSynchronizer(THandler AHandler) : FHandler(std::move(AHandler)) {}
    void Execute(void* AParam) override;

    // Posts this object (it must outlive the call, or carry soAutoFree).
    void Call() { Post(this, nullptr); }
    // Posts a new call object that is destroyed after it ran.
    static void Call(THandler AHandler);
    // Destroys AObject later in the GUI thread, once control is back in the event loop.
    template <class T> static void FreeObject(T* AObject);

private:
    THandler FHandler;
};

// A deferred call of a procedure with one parameter, whose value travels with the call.
template <class T> class TQxSynchronizerT : public TQxSynchronizerBase
{
public:
    using THandler = std::function<void(T)>;

    explicit TQxSynchronizerT(THandler AHandler) : FHandler(std::move(AHandler)) {}
    void Execute(void* AParam) override
    {
        if (FHandler)
            FHandler(*static_cast<T*>(AParam));
    }

    // Posts this object with AValue.
    void Call(T AValue) { Post(this, std::make_shared<T>(std::move(AValue))); }
    // Posts a new call object, destroyed after it ran, with AValue.
    static void Call(THandler AHandler, T AValue)
    {
        auto call = std::make_unique<TQxSynchronizerT<T>>(std::move(AHandler));
        call->SetOptions(soAutoFree);
        Post(call.get(), std::make_shared<T>(std::move(AValue)));
        call.release(); // the posted call owns it now
    }

private:
    THandler FHandler;
};

template <class T> void TQxSynchronizer::FreeObject(T* AObject)
{
    TQxSynchronizerT<T*>::Call([](T* AValue) { delete AValue; }, AObject);
}
