#include "UEvents.h"

void TMultiNotifyEvent::Execute(QObject* ASender)
{
    // Each handler is copied before it runs, and the count is read anew each time, so a
    // handler that changes the list cannot leave the walk on a freed element.
    for (std::size_t i = 0; i < FEvents.size(); ++i) {
        const TNotifyMethod handler = FEvents[i];
        handler(ASender);
    }
}
