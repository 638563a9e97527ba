// The library's message catalogue: German texts, replaceable by a translation module.
// Placeholders follow the format syntax of Format (UQxFormat.h): %s text, %d integer.
#pragma once

#include <QCoreApplication>
#include <QString>

// Each use defines an inline function that looks its text up through QCoreApplication::translate
// under the context "UQxResStrings", with the German text as the source key. Without a matching
// installed translator the German text itself is returned. The lookup runs on every call, so a
// translator installed later affects texts fetched afterwards, not ones already held. The key must
// match the source text exactly, placeholders included, for a translation to be found. Being
// inline, the functions can be defined in every file that includes this header.
#define QX_RESSTRING(AName, AText)                                                                   \
    inline QString AName() { return QCoreApplication::translate("UQxResStrings", AText); }

// Versions
QX_RESSTRING(SQxInvalidVersion, "\"%s\" ist keine gültige Version.")
// Version check of documents
QX_RESSTRING(SQxUnsupportedVersion, "Die Version %s wird nicht unterstützt.")
// Binary data and system helpers
QX_RESSTRING(SQxInvalidHexValue, "\"%s\" ist kein gültiger Hexadezimalwert.")
QX_RESSTRING(SQxInvalidBinValue, "\"%s\" ist kein gültiger Binärwert.")
QX_RESSTRING(SQxIndexOutOfRange, "Index %d ist außerhalb des gültigen Bereichs.")
QX_RESSTRING(SQxFunctionNotAllowed, "Diese Funktion ist nicht zulässig.")
// Hashes
QX_RESSTRING(SQxInvalidHashLength, "%d ist keine gültige Hashlänge.")
QX_RESSTRING(SQxHashFromOIDFailed, "Fehler beim Erzeugen eines passenden Hashes anhand einer OID.")
QX_RESSTRING(SQxHashNameNotSupported, "Der Algorithmus mit dem Namen \"%s\" wird nicht unterstützt.")
QX_RESSTRING(SQxHashOIDNotSupported, "Der Algorithmus mit der OID \"%s\" wird nicht unterstützt.")
QX_RESSTRING(SQxNoOIDForConfig, "Es existiert keine OID für die aktuelle Konfiguration.")
QX_RESSTRING(SQxNoNameForConfig, "Es existiert kein Name für die aktuelle Konfiguration.")
// Ciphers
QX_RESSTRING(SQxInvalidKeyLength, "%d ist keine gültige Schlüssellänge.")
QX_RESSTRING(SQxUnknownCipher, "< Unbekannt >")
// File authenticity
QX_RESSTRING(SQxAuthStateUnknown, "Unbekannt")
QX_RESSTRING(SQxAuthStateNotFound, "Nicht gefunden")
QX_RESSTRING(SQxAuthStateInvalid, "Ungültig")
QX_RESSTRING(SQxAuthStateAuthentic, "Authentisch")
QX_RESSTRING(SQxAuthNoInformation,
             "Es konnten keine Authentizitätsinformationen für die Datei gefunden werden.")
QX_RESSTRING(SQxAuthNotConfirmed, "Die Authentizität der Datei konnte nicht bestätigt werden.")
QX_RESSTRING(SQxUnknownError, "Unbekannter Fehler.")
QX_RESSTRING(SQxFileNotOpened, "Die Datei \"%s\" konnte nicht geöffnet werden.")
QX_RESSTRING(SQxMergeFailed,
             "Beim Zusammenführen der Dateien \"%s\" und \"%s\" ist ein Fehler aufgetreten.")
// Files in general
QX_RESSTRING(SQxFileCannotOpen, "Die Datei konnte nicht geöffnet werden.")
QX_RESSTRING(SQxFileEmpty, "Die Datei ist leer.")
QX_RESSTRING(SQxFileForOtherProduct, "Die Datei ist für ein anderes Produkt (%s) gedacht.")
// Inter-process messages
QX_RESSTRING(SQxIPCNoTarget, "Es ist kein Ziel angegeben, an dass gesendet werden kann.")
QX_RESSTRING(SQxIPCNoAnswer, "Auf die Anfrage wurde nicht geantwortet.")
// JSON
QX_RESSTRING(SQxJSONUnexpectedEOF, "Unerwartetes Dateiende.")
QX_RESSTRING(SQxJSONInvalidChar,
             "An Position %d wurde das unerwartete oder ungültige Zeichen \"%s\" gefunden.")
QX_RESSTRING(SQxJSONInvalidArgument, "Ab Position %d wurde das ungültige Argument \"%s\" gefunden.")
QX_RESSTRING(SQxJSONInvalidQuery, "\"%s\" ist kein gültiges JSON-Query.")
QX_RESSTRING(SQxJSONNoParent, "Es existiert kein übergeordnetes Element.")
QX_RESSTRING(SQxJSONNoFile, "Das Element ist keiner Datei zugeordnet.")
QX_RESSTRING(SQxJSONBadNesting, "Die Verschachtelung wurde fehlerhaft beendet.")
QX_RESSTRING(SQxJSONNoContainer, "Der angegebene Typ ist kein gültiger JSON-Container.")
QX_RESSTRING(SQxJSONNoData, "Es existieren keine Daten, auf die zugegriffen werden könnten.")
QX_RESSTRING(SQxElementNotFound, "Das Element mit dem Namen \"%s\" wurde nicht gefunden.")
QX_RESSTRING(SQxJSONPathNotResolved, "Der Pfad \"%s\" konnte nicht aufgelöst werden.")
QX_RESSTRING(SQxJSONLoadFailed, "Die Daten konnten nicht geladen werden.")
QX_RESSTRING(SQxJSONSaveFailed, "Die Daten konnten nicht gespeichert werden.")
// JSON-RPC
QX_RESSTRING(SQxRPCExternalError, "Externer RPC-Fehler (Code %d): %s")
QX_RESSTRING(SQxRPCInvalidAnswer, "Die Antwort ist ungültig: %s")
QX_RESSTRING(SQxRPCIdMismatch, "Die ID der Antwort unterscheidet sich von der gesendeten.")
QX_RESSTRING(SQxRPCCallFailed, "Fehler beim Aufruf der externen Methode \"%s\".")
QX_RESSTRING(SQxRPCNoSendEvent, "Dem Sendeereignis ist nichts zugewiesen.")
QX_RESSTRING(SQxRPCParamTypeNotSupported, "Der Typ des Parameters wird nicht unterstützt.")
// Quality report
QX_RESSTRING(SQxQCReportNotSent, "Der QC-Bericht konnte nicht gesendet werden.")
QX_RESSTRING(SQxQCReportSent, "Der QC-Bericht wurde gesendet.")
QX_RESSTRING(SQxQCReportOnlyOnRequest,
             "Bitte beachten Sie, dass Sie diesen Bericht nur nach Aufforderung versenden. Andernfalls "
             "kann Ihre Anfrage nicht bearbeitet werden.")
// Exception dialog and log
QX_RESSTRING(SQxExceptionOfClass, "Exception der Klasse %s: %s")
QX_RESSTRING(SQxInformation, "Information")
QX_RESSTRING(SQxLogStart, "Start.")
QX_RESSTRING(SQxLogEnd, "Ende.")
QX_RESSTRING(SQxAbortByUser, "Abbruch durch Benutzer.")
// Exception tracing
QX_RESSTRING(SQxTraceException, "[%s] Exception der Klasse %s: %s")
QX_RESSTRING(SQxTraceThread, "Thread-ID %d, Klasse %s")
QX_RESSTRING(SQxTraceMainThread, "(Hauptthread)")
QX_RESSTRING(SQxTraceRunning, "Laufend")
QX_RESSTRING(SQxTraceFinished, "Beendet")
// Text and encodings
QX_RESSTRING(SQxNotEnoughChars, "Es sind nur %d anstatt der geforderten %d Zeichen enthalten.")
QX_RESSTRING(SQxEncodingAutomatic, "Automatisch")
// Languages
QX_RESSTRING(SQxLanguageWithRegion, "%s (%s)")
QX_RESSTRING(SQxLanguageNeutral, "Neutral")
QX_RESSTRING(SQxLanguageChangeFailed, "Die Sprache konnte nicht geändert werden.")
QX_RESSTRING(SQxLanguageNextStart, "Die Änderungen werden nach dem nächsten Start wirksam.")
// Folders and URLs
QX_RESSTRING(SQxDirCreateFailed, "Das Verzeichnis \"%s\" konnte nicht erstellt werden.")
QX_RESSTRING(SQxURLExternal,
             "Die URL \"%s\" verweist auf externe Inhalte und kann deswegen nicht verarbeitet werden.")
// Time
QX_RESSTRING(SQxHour, "Stunde")
QX_RESSTRING(SQxHours, "Stunden")
QX_RESSTRING(SQxMinute, "Minute")
QX_RESSTRING(SQxMinutes, "Minuten")
QX_RESSTRING(SQxSecond, "Sekunde")
QX_RESSTRING(SQxSeconds, "Sekunden")
QX_RESSTRING(SQxAnd, " und ")
// Geographic coordinates
QX_RESSTRING(SQxInvalidCoordinate, "\"%s\" ist keine gültige geographische Koordinate.")
// Graphics
QX_RESSTRING(SQxBitmapFormatNotSupported, "Das Format der Bitmap wird nicht unterstützt.")
QX_RESSTRING(SQxInvalidBackupSize, "Die Größen der Sicherungsdaten ist ungültig.")
QX_RESSTRING(SQxRotateFailed, "Die Grafik konnte nicht rotiert werden.")
// Online updater
QX_RESSTRING(SQxUpdateBusy, "Es werden bereits Updates gesucht bzw. heruntergeladen.")
QX_RESSTRING(SQxUpdatePending, "Ein Update wartet bereits auf dessen Durchführung.")
QX_RESSTRING(SQxUpdateNewVersionCaption, "Neue Version verfügbar")
QX_RESSTRING(SQxUpdateNewVersionText,
             "Eine neue Version (%s) ist verfügbar. Das Update wird im Hintergrund heruntergeladen und "
             "beeinträchtigt in dieser Zeit ihre Arbeit nicht.")
QX_RESSTRING(SQxUpdateDownloadNow, "Jetzt herunterladen")
QX_RESSTRING(SQxUpdateAskLater, "Später nachfragen")
QX_RESSTRING(SQxUpdateDownloadedCaption, "Neue Version heruntergeladen")
QX_RESSTRING(SQxUpdateDownloadedText,
             "Das Update wurde herunter geladen. Soll es jetzt durchgeführt werden?")
QX_RESSTRING(SQxUpdateRunNow, "Jetzt durchführen")
QX_RESSTRING(SQxUpdateOnNextStart, "Beim nächsten Start")
QX_RESSTRING(SQxUpdateHint,
             "Hinweis: Sie können das Verhalten in Bezug auf Updates in den Einstellungen anpassen.")
QX_RESSTRING(SQxUpdateError, "Bei der Updatesuche trat folgender Fehler auf: %s")
QX_RESSTRING(SQxUpdateNoNewer, "Es wurde keine neuere Version gefunden.")
QX_RESSTRING(SQxUpdateInfoAddress,
             "Informationen zum Update finden Sie unter \"%s\". Möchten Sie die Adresse öffnen?")

// ---------------------------------------------------------------------------------------
// Texts of the run-time errors (not part of the library catalogue above).
#define QX_RTLSTRING(AName, AText)                                                                   \
    inline QString AName() { return QCoreApplication::translate("SysConst", AText); }

QX_RTLSTRING(SOperationAborted, "Operation abgebrochen")
QX_RTLSTRING(SInvalidInteger, "\"%s\" ist kein gültiger Integerwert")
QX_RTLSTRING(SInvalidFloat, "\"%s\" ist kein gültiger Gleitkommawert")
QX_RTLSTRING(SInvalidDate, "\"%s\" ist kein gültiges Datum")
QX_RTLSTRING(SInvalidFormat, "Format \"%s\" ungültig oder nicht kompatibel mit Argument")
QX_RTLSTRING(SRangeError, "Fehler bei Bereichsprüfung")
QX_RTLSTRING(SIntOverflow, "Integerüberlauf")
QX_RTLSTRING(SDivByZero, "Division durch Null")
QX_RTLSTRING(SZeroDivide, "Gleitkommadivision durch Null")
QX_RTLSTRING(SInvalidOp, "Ungültige Gleitkommaoperation")
QX_RTLSTRING(SOverflow, "Gleitkommaüberlauf")
QX_RTLSTRING(SUnderflow, "Gleitkommaunterlauf")
QX_RTLSTRING(SOutOfMemory, "Zu wenig Arbeitsspeicher")
QX_RTLSTRING(SListIndexError, "Listenindex überschreitet das Maximum (%d)")
QX_RTLSTRING(SArgumentOutOfRange, "Argument außerhalb des Bereichs")
QX_RTLSTRING(SInvalidArgument, "Ungültiges Argument")
QX_RTLSTRING(SInvalidCast, "Ungültige Typumwandlung")
QX_RTLSTRING(SUnbalancedOperation, "Unausgeglichene Stack- oder Queue-Operation")
QX_RTLSTRING(SVarTypeCouldNotConvert, "Variante des Typs (%s) konnte nicht in Typ (%s) konvertiert werden")
QX_RTLSTRING(SVarTypeConvertOverflow, "Überlauf bei Konvertierung einer Variante des Typs (%s) in Typ (%s)")
QX_RTLSTRING(SNotSupported, "Operation nicht unterstützt")
QX_RTLSTRING(SReadError, "Stream-Lesefehler")
QX_RTLSTRING(SWriteError, "Stream-Schreibfehler")
QX_RTLSTRING(SFCreateError, "Datei \"%s\" kann nicht erstellt werden. %s")
QX_RTLSTRING(SFOpenError, "Datei \"%s\" kann nicht geöffnet werden. %s")
QX_RTLSTRING(SInOutError, "E/A-Fehler %d")
QX_RTLSTRING(SOSError, "Systemfehler. Code: %d.\n%s")
QX_RTLSTRING(SUnkOSError, "Ein Aufruf einer Betriebssystemfunktion ist fehlgeschlagen")
