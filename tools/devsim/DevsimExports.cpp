// The D2XX entry points of the simulated device, and the control function through which
// tests command it. The program binds this library like any D2XX library and never calls
// the control function.
#define D2XX_IMPLEMENTATION
#include "D2XX.h"

#include "DevsimControl.h"
#include "DevsimConverter.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

TDevsimConverter& Converter()
{
    static TDevsimConverter converter;
    return converter;
}

} // namespace

TDevsimConverter& DevsimConverter()
{
    return Converter();
}

extern "C" D2XX_EXPORT int OstranaDevsimControl(const char* ACommand, char* AReply, int AReplySize)
{
    std::string reply;
    const int result = Converter().Control(ACommand ? ACommand : "", reply);
    if (AReply && AReplySize > 0) {
        const size_t count = std::min(reply.size(), size_t(AReplySize - 1));
        std::memcpy(AReply, reply.data(), count);
        AReply[count] = 0;
    }
    return result;
}

FT_STATUS FTAPI FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs)
{
    return Converter().CreateDeviceInfoList(lpdwNumDevs);
}

FT_STATUS FTAPI FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE*, LPDWORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_GetDeviceInfoDetail(DWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPVOID, LPVOID, FT_HANDLE*)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_ListDevices(PVOID pArg1, PVOID pArg2, DWORD Flags)
{
    return Converter().ListDevices(pArg1, pArg2, Flags);
}

FT_STATUS FTAPI FT_GetDeviceInfo(FT_HANDLE ftHandle, FT_DEVICE*, LPDWORD, PCHAR, PCHAR, LPVOID)
{
    const FT_STATUS status = Converter().CheckHandle(ftHandle);
    return status == FT_OK ? FT_NOT_SUPPORTED : status;
}

FT_STATUS FTAPI FT_Open(int deviceNumber, FT_HANDLE* pHandle)
{
    if (deviceNumber != 0) {
        if (pHandle)
            *pHandle = nullptr;
        return FT_DEVICE_NOT_FOUND;
    }
    return Converter().Open(nullptr, 0, pHandle);
}

FT_STATUS FTAPI FT_OpenEx(PVOID pArg1, DWORD Flags, FT_HANDLE* pHandle)
{
    if (!pArg1 || (Flags != FT_OPEN_BY_DESCRIPTION && Flags != FT_OPEN_BY_SERIAL_NUMBER)) {
        if (pHandle)
            *pHandle = nullptr;
        return Flags == FT_OPEN_BY_LOCATION ? FT_DEVICE_NOT_FOUND : FT_INVALID_PARAMETER;
    }
    return Converter().Open(static_cast<const char*>(pArg1), Flags, pHandle);
}

FT_STATUS FTAPI FT_Close(FT_HANDLE ftHandle)
{
    return Converter().Close(ftHandle);
}

FT_STATUS FTAPI FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead, LPDWORD lpBytesReturned)
{
    return Converter().Read(ftHandle, lpBuffer, dwBytesToRead, lpBytesReturned);
}

FT_STATUS FTAPI FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite, LPDWORD lpBytesWritten)
{
    return Converter().Write(ftHandle, lpBuffer, dwBytesToWrite, lpBytesWritten);
}

FT_STATUS FTAPI FT_ResetDevice(FT_HANDLE ftHandle)
{
    return Converter().ResetDevice(ftHandle);
}

FT_STATUS FTAPI FT_Purge(FT_HANDLE ftHandle, ULONG Mask)
{
    return Converter().Purge(ftHandle, Mask);
}

FT_STATUS FTAPI FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout)
{
    return Converter().SetTimeouts(ftHandle, ReadTimeout, WriteTimeout);
}

FT_STATUS FTAPI FT_GetQueueStatus(FT_HANDLE ftHandle, DWORD* dwRxBytes)
{
    return Converter().GetQueueStatus(ftHandle, dwRxBytes);
}

FT_STATUS FTAPI FT_GetStatus(FT_HANDLE ftHandle, DWORD* dwRxBytes, DWORD* dwTxBytes, DWORD* dwEventDWord)
{
    return Converter().GetStatus(ftHandle, dwRxBytes, dwTxBytes, dwEventDWord);
}

FT_STATUS FTAPI FT_SetBreakOn(FT_HANDLE ftHandle)
{
    return Converter().SetBreak(ftHandle, true);
}

FT_STATUS FTAPI FT_SetBreakOff(FT_HANDLE ftHandle)
{
    return Converter().SetBreak(ftHandle, false);
}

FT_STATUS FTAPI FT_SetEventNotification(FT_HANDLE ftHandle, DWORD Mask, PVOID Param)
{
    return Converter().SetEventNotification(ftHandle, Mask, Param);
}

FT_STATUS FTAPI FT_SetBaudRate(FT_HANDLE ftHandle, ULONG BaudRate)
{
    return Converter().SetBaudRate(ftHandle, BaudRate);
}

FT_STATUS FTAPI FT_SetDivisor(FT_HANDLE ftHandle, USHORT Divisor)
{
    return Converter().SetDivisor(ftHandle, Divisor);
}

FT_STATUS FTAPI FT_SetDataCharacteristics(FT_HANDLE ftHandle, UCHAR WordLength, UCHAR StopBits, UCHAR Parity)
{
    return Converter().SetDataCharacteristics(ftHandle, WordLength, StopBits, Parity);
}

FT_STATUS FTAPI FT_SetFlowControl(FT_HANDLE ftHandle, USHORT FlowControl, UCHAR, UCHAR)
{
    return Converter().SetFlowControl(ftHandle, FlowControl);
}

FT_STATUS FTAPI FT_SetDtr(FT_HANDLE ftHandle)
{
    return Converter().SetModemLine(ftHandle, true, true);
}

FT_STATUS FTAPI FT_ClrDtr(FT_HANDLE ftHandle)
{
    return Converter().SetModemLine(ftHandle, true, false);
}

FT_STATUS FTAPI FT_SetRts(FT_HANDLE ftHandle)
{
    return Converter().SetModemLine(ftHandle, false, true);
}

FT_STATUS FTAPI FT_ClrRts(FT_HANDLE ftHandle)
{
    return Converter().SetModemLine(ftHandle, false, false);
}

FT_STATUS FTAPI FT_GetModemStatus(FT_HANDLE ftHandle, ULONG* pModemStatus)
{
    return Converter().GetModemStatus(ftHandle, pModemStatus);
}

FT_STATUS FTAPI FT_SetChars(FT_HANDLE ftHandle, UCHAR EventChar, UCHAR EventCharEnabled, UCHAR ErrorChar,
                            UCHAR ErrorCharEnabled)
{
    return Converter().SetChars(ftHandle, EventChar, EventCharEnabled, ErrorChar, ErrorCharEnabled);
}

// The converter has no EEPROM the program could use.

FT_STATUS FTAPI FT_ReadEE(FT_HANDLE, DWORD, LPWORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_WriteEE(FT_HANDLE, DWORD, WORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EraseEE(FT_HANDLE)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_Read(FT_HANDLE, PFT_PROGRAM_DATA)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_Program(FT_HANDLE, PFT_PROGRAM_DATA)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_UARead(FT_HANDLE, PUCHAR, DWORD, LPDWORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_UAWrite(FT_HANDLE, PUCHAR, DWORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_UASize(FT_HANDLE, LPDWORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_GetLatencyTimer(FT_HANDLE ftHandle, PUCHAR pucTimer)
{
    return Converter().GetLatencyTimer(ftHandle, pucTimer);
}

FT_STATUS FTAPI FT_SetLatencyTimer(FT_HANDLE ftHandle, UCHAR ucTimer)
{
    return Converter().SetLatencyTimer(ftHandle, ucTimer);
}

FT_STATUS FTAPI FT_GetDriverVersion(FT_HANDLE ftHandle, LPDWORD lpdwVersion)
{
    return Converter().GetDriverVersion(ftHandle, lpdwVersion);
}

// A library for the tests of the binding leaves this last entry point out.
#if !defined(DEVSIM_WITHOUT_LAST_ENTRY_POINT)
FT_STATUS FTAPI FT_GetLibraryVersion(LPDWORD lpdwVersion)
{
    return Converter().GetLibraryVersion(lpdwVersion);
}
#endif
