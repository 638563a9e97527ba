// Our declarations of FTDI's D2XX driver interface, written from the vendor's public
// programmer's guide: the types, status codes, flags and the 40 entry points the program
// binds. Shared by the run-time binding of the FTDI port, our D2XX library on libftdi1
// and the simulated device, so the three agree on every signature.
//
// Types follow the vendor's emulation of the Windows types: DWORD is 32 bits wide, ULONG
// is the platform's unsigned long. A caller that may meet another D2XX library looks only
// at the low 32 bits of a status (D2XXSucceeded) and passes ULONG variables for ULONG
// results, which is safe for either width.
#pragma once

#include <pthread.h>

#include <cstdint>

#if defined(_WIN32)
#define FTAPI __stdcall
#else
#define FTAPI
#endif

extern "C" {

typedef uint32_t DWORD;
typedef unsigned long ULONG;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint8_t UCHAR;
typedef UCHAR* PUCHAR;
typedef char* PCHAR;
typedef void* PVOID;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef WORD* LPWORD;

typedef PVOID FT_HANDLE;
typedef ULONG FT_STATUS;
typedef ULONG FT_DEVICE;

// Status codes.
constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_INVALID_BAUD_RATE = 7;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED_FOR_ERASE = 8;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED_FOR_WRITE = 9;
constexpr FT_STATUS FT_FAILED_TO_WRITE_DEVICE = 10;
constexpr FT_STATUS FT_EEPROM_READ_FAILED = 11;
constexpr FT_STATUS FT_EEPROM_WRITE_FAILED = 12;
constexpr FT_STATUS FT_EEPROM_ERASE_FAILED = 13;
constexpr FT_STATUS FT_EEPROM_NOT_PRESENT = 14;
constexpr FT_STATUS FT_EEPROM_NOT_PROGRAMMED = 15;
constexpr FT_STATUS FT_INVALID_ARGS = 16;
constexpr FT_STATUS FT_NOT_SUPPORTED = 17;
constexpr FT_STATUS FT_OTHER_ERROR = 18;
constexpr FT_STATUS FT_DEVICE_LIST_NOT_READY = 19;

// FT_OpenEx and FT_ListDevices: what the first argument names.
constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;
constexpr DWORD FT_OPEN_BY_LOCATION = 4;

// FT_ListDevices: what to list.
constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000u;
constexpr DWORD FT_LIST_BY_INDEX = 0x40000000u;
constexpr DWORD FT_LIST_ALL = 0x20000000u;

// FT_SetDataCharacteristics.
constexpr UCHAR FT_BITS_8 = 8;
constexpr UCHAR FT_BITS_7 = 7;
constexpr UCHAR FT_STOP_BITS_1 = 0;
constexpr UCHAR FT_STOP_BITS_2 = 2;
constexpr UCHAR FT_PARITY_NONE = 0;
constexpr UCHAR FT_PARITY_ODD = 1;
constexpr UCHAR FT_PARITY_EVEN = 2;
constexpr UCHAR FT_PARITY_MARK = 3;
constexpr UCHAR FT_PARITY_SPACE = 4;

// FT_SetFlowControl.
constexpr USHORT FT_FLOW_NONE = 0x0000;
constexpr USHORT FT_FLOW_RTS_CTS = 0x0100;
constexpr USHORT FT_FLOW_DTR_DSR = 0x0200;
constexpr USHORT FT_FLOW_XON_XOFF = 0x0400;

// FT_Purge.
constexpr ULONG FT_PURGE_RX = 1;
constexpr ULONG FT_PURGE_TX = 2;

// FT_SetEventNotification and the event status of FT_GetStatus.
constexpr DWORD FT_EVENT_RXCHAR = 1;
constexpr DWORD FT_EVENT_MODEM_STATUS = 2;
constexpr DWORD FT_EVENT_LINE_STATUS = 4;

// Bits of the modem status (FT_GetModemStatus, low byte; the next byte is the line
// status).
constexpr ULONG FT_MODEM_STATUS_CTS = 0x10;
constexpr ULONG FT_MODEM_STATUS_DSR = 0x20;
constexpr ULONG FT_MODEM_STATUS_RI = 0x40;
constexpr ULONG FT_MODEM_STATUS_DCD = 0x80;

// The event that FT_SetEventNotification takes on Linux: the driver locks the mutex,
// sets iVar to a non-zero value and signals the condition variable.
typedef struct _EVENT_HANDLE
{
    pthread_cond_t eCondVar;
    pthread_mutex_t eMutex;
    int iVar;
} EVENT_HANDLE;

// One entry of the device information list.
typedef struct _ft_device_list_info_node
{
    ULONG Flags;
    ULONG Type;
    ULONG ID;
    DWORD LocId;
    char SerialNumber[16];
    char Description[64];
    FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

// The EEPROM programming record is never read by the program; it is passed through as an
// opaque pointer.
typedef void* PFT_PROGRAM_DATA;

} // extern "C"

// The 40 entry points in binding order: X(name, parameter list).
#define D2XX_ENTRY_POINTS(X)                                                                                 \
    X(FT_CreateDeviceInfoList, (LPDWORD lpdwNumDevs))                                                        \
    X(FT_GetDeviceInfoList, (FT_DEVICE_LIST_INFO_NODE * pDest, LPDWORD lpdwNumDevs))                         \
    X(FT_GetDeviceInfoDetail,                                                                                \
      (DWORD dwIndex, LPDWORD lpdwFlags, LPDWORD lpdwType, LPDWORD lpdwID, LPDWORD lpdwLocId,                \
       LPVOID lpSerialNumber, LPVOID lpDescription, FT_HANDLE * pftHandle))                                  \
    X(FT_ListDevices, (PVOID pArg1, PVOID pArg2, DWORD Flags))                                               \
    X(FT_GetDeviceInfo, (FT_HANDLE ftHandle, FT_DEVICE * lpftDevice, LPDWORD lpdwID, PCHAR SerialNumber,     \
                         PCHAR Description, LPVOID Dummy))                                                   \
    X(FT_Open, (int deviceNumber, FT_HANDLE* pHandle))                                                       \
    X(FT_OpenEx, (PVOID pArg1, DWORD Flags, FT_HANDLE * pHandle))                                            \
    X(FT_Close, (FT_HANDLE ftHandle))                                                                        \
    X(FT_Read, (FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead, LPDWORD lpBytesReturned))          \
    X(FT_Write, (FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite, LPDWORD lpBytesWritten))         \
    X(FT_ResetDevice, (FT_HANDLE ftHandle))                                                                  \
    X(FT_Purge, (FT_HANDLE ftHandle, ULONG Mask))                                                            \
    X(FT_SetTimeouts, (FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout))                           \
    X(FT_GetQueueStatus, (FT_HANDLE ftHandle, DWORD * dwRxBytes))                                            \
    X(FT_GetStatus, (FT_HANDLE ftHandle, DWORD * dwRxBytes, DWORD * dwTxBytes, DWORD * dwEventDWord))        \
    X(FT_SetBreakOn, (FT_HANDLE ftHandle))                                                                   \
    X(FT_SetBreakOff, (FT_HANDLE ftHandle))                                                                  \
    X(FT_SetEventNotification, (FT_HANDLE ftHandle, DWORD Mask, PVOID Param))                                \
    X(FT_SetBaudRate, (FT_HANDLE ftHandle, ULONG BaudRate))                                                  \
    X(FT_SetDivisor, (FT_HANDLE ftHandle, USHORT Divisor))                                                   \
    X(FT_SetDataCharacteristics, (FT_HANDLE ftHandle, UCHAR WordLength, UCHAR StopBits, UCHAR Parity))       \
    X(FT_SetFlowControl, (FT_HANDLE ftHandle, USHORT FlowControl, UCHAR XonChar, UCHAR XoffChar))            \
    X(FT_SetDtr, (FT_HANDLE ftHandle))                                                                       \
    X(FT_ClrDtr, (FT_HANDLE ftHandle))                                                                       \
    X(FT_SetRts, (FT_HANDLE ftHandle))                                                                       \
    X(FT_ClrRts, (FT_HANDLE ftHandle))                                                                       \
    X(FT_GetModemStatus, (FT_HANDLE ftHandle, ULONG * pModemStatus))                                         \
    X(FT_SetChars, (FT_HANDLE ftHandle, UCHAR EventChar, UCHAR EventCharEnabled, UCHAR ErrorChar,            \
                    UCHAR ErrorCharEnabled))                                                                 \
    X(FT_ReadEE, (FT_HANDLE ftHandle, DWORD dwWordOffset, LPWORD lpwValue))                                  \
    X(FT_WriteEE, (FT_HANDLE ftHandle, DWORD dwWordOffset, WORD wValue))                                     \
    X(FT_EraseEE, (FT_HANDLE ftHandle))                                                                      \
    X(FT_EE_Read, (FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData))                                              \
    X(FT_EE_Program, (FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData))                                           \
    X(FT_EE_UARead, (FT_HANDLE ftHandle, PUCHAR pucData, DWORD dwDataLen, LPDWORD lpdwBytesRead))            \
    X(FT_EE_UAWrite, (FT_HANDLE ftHandle, PUCHAR pucData, DWORD dwDataLen))                                  \
    X(FT_EE_UASize, (FT_HANDLE ftHandle, LPDWORD lpdwSize))                                                  \
    X(FT_GetLatencyTimer, (FT_HANDLE ftHandle, PUCHAR pucTimer))                                             \
    X(FT_SetLatencyTimer, (FT_HANDLE ftHandle, UCHAR ucTimer))                                               \
    X(FT_GetDriverVersion, (FT_HANDLE ftHandle, LPDWORD lpdwVersion))                                        \
    X(FT_GetLibraryVersion, (LPDWORD lpdwVersion))

// Pointer types of the entry points: PFT_OpenEx and so on.
#define D2XX_DECLARE_POINTER_TYPE(AName, AParams) typedef FT_STATUS(FTAPI* P##AName) AParams;
D2XX_ENTRY_POINTS(D2XX_DECLARE_POINTER_TYPE)
#undef D2XX_DECLARE_POINTER_TYPE

// A library that implements the entry points defines D2XX_IMPLEMENTATION before including
// this header: the prototypes below then make the compiler check every definition against
// them, and D2XX_EXPORT marks them visible in a library built with hidden symbols.
#if defined(D2XX_IMPLEMENTATION)
#define D2XX_EXPORT __attribute__((visibility("default")))
#define D2XX_DECLARE_PROTOTYPE(AName, AParams) extern "C" D2XX_EXPORT FT_STATUS FTAPI AName AParams;
D2XX_ENTRY_POINTS(D2XX_DECLARE_PROTOTYPE)
#undef D2XX_DECLARE_PROTOTYPE
#endif

// Number of entry points a D2XX library must export.
constexpr int D2XX_ENTRY_POINT_COUNT = 40;

// A status counts as success only when its low 32 bits are FT_OK.
inline bool D2XXSucceeded(FT_STATUS AStatus)
{
    return uint32_t(AStatus) == FT_OK;
}
