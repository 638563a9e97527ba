// The start-up check of the translation module: a module built for another build of
// the program is ignored, and the built-in German texts are used.
//
// Each module carries the build identifier of the program it was built with as the
// translation of the text "qx_compileid" in the context "qx_compileid".
#pragma once

#include <QString>

#include <cstdint>

class QTranslator;

// The build identifier of the program; -1 when it carries none.
int32_t QxProgramCompileID();
// The build identifier of a loaded module; -1 when it carries none or no valid one.
int32_t QxModuleCompileID(const QTranslator& AModule);

// Start-up step: finds the translation module of the stored language choice (or, when
// none is stored, of the user's language, then of its generic form), checks it and
// installs it; sets CurrentLangExt. A module of another build is reported in an English
// error box and ignored. Qt's own translation of the language in use is installed with it
// (and follows each module loaded or removed), so standard buttons and file dialogs speak
// the program's language.
void QxCheckLocalization();
// Loads, checks and installs one module file against AProgramID; true when installed.
bool QxLoadTranslationModule(const QString& AFileName, int32_t AProgramID);
// Removes the installed module again.
void QxUnloadTranslationModule();
