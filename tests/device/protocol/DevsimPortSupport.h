// A port on the simulated device, as the port and link tests set it up.
#pragma once

#include "DevsimSupport.h"
#include "TestSupport.h"
#include "UFTDIPort.h"

#include <QDir>

#include <memory>

// Binds the simulated device for the port (OSTRANA_FTD2XX), gives it the profile AProfile
// from the test data and returns a closed port at 38400 baud with short intervals.
inline std::unique_ptr<TFTDIPort> CreateDevsimPort(TDevsimLink& ALink, const char* AProfile,
                                                   const QString& ADeviceName, int APollInterval)
{
    qputenv("OSTRANA_FTD2XX", DevsimLibraryPath().toLocal8Bit());
    ALink.Control("profile " + QDir(TestDataDir()).filePath(QLatin1String(AProfile)).toStdString());
    auto port = std::make_unique<TFTDIPort>();
    port->SetDeviceName(ADeviceName);
    port->SetBaudrate(38400);
    port->SetPollInterval(APollInterval);
    port->SetReconnectInterval(20);
    return port;
}
