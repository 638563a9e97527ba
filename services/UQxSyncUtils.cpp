#include "UQxSyncUtils.h"

#include "UQxExceptions.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

// One posted call: runs its object once, and destroys an auto-free object afterwards or
// when the call is dropped without running (the event loop ended first).
class TPendingCall
{
public:
    TPendingCall(TQxSynchronizerBase* AObject, std::weak_ptr<char> AAlive, std::shared_ptr<void> ACell,
                 bool AAutoFree)
        : FObject(AObject), FAlive(std::move(AAlive)), FCell(std::move(ACell)), FAutoFree(AAutoFree)
    {
    }
    ~TPendingCall()
    {
        if (FAutoFree)
            delete FObject;
    }
    TPendingCall(const TPendingCall&) = delete;
    TPendingCall& operator=(const TPendingCall&) = delete;

    // The posting failed: the object stays its caller's.
    void Disown() { FAutoFree = false; }

    void Run()
    {
        if (!FAlive.expired())
            QxGuard([this] { FObject->Execute(FCell.get()); });
        FCell.reset();
        if (FAutoFree) {
            FAutoFree = false;
            TQxSynchronizerBase* object = FObject;
            FObject = nullptr;
            QxGuard([object] { delete object; });
        }
    }

private:
    TQxSynchronizerBase* FObject;
    std::weak_ptr<char> FAlive;
    std::shared_ptr<void> FCell;
    bool FAutoFree;
};

} // namespace

TQxSynchronizerBase::~TQxSynchronizerBase() = default;

void TQxSynchronizerBase::Post(TQxSynchronizerBase* AObject, std::shared_ptr<void> ACell)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        throw EOSError(SUnkOSError(), 0);
    auto pending = std::make_shared<TPendingCall>(AObject, AObject->FAlive, std::move(ACell),
                                                  AObject->FOptions.testFlag(soAutoFree));
    // Events posted to one receiver are delivered in posting order, in the receiver's
    // (the GUI) thread.
    if (!QMetaObject::invokeMethod(
            app, [pending] { pending->Run(); }, Qt::QueuedConnection)) {
        pending->Disown();
        throw EOSError(SUnkOSError(), 0);
    }
}

void TQxSynchronizer::Execute(void* AParam)
{
    Q_UNUSED(AParam);
    if (FHandler)
        FHandler();
}

void TQxSynchronizer::Call(THandler AHandler)
{
    auto call = std::make_unique<TQxSynchronizer>(std::move(AHandler));
    call->SetOptions(soAutoFree);
    Post(call.get(), nullptr);
    call.release(); // the posted call owns it now
}
