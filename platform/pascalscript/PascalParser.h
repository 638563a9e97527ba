// Reading a script text into a program.
#pragma once

#include "PascalRuntime.h"

// Deepest nesting of routines, statements and expressions in a script text.
constexpr int PascalMaxNesting = 256;

// Compiles the text into AProgram (which must be empty) and sets up its global variables.
// Names are looked up in the script, then in AAdapters in order, then in the built-ins.
// Raises EPascalSyntaxError.
void PascalCompile(const QString& ASource, TPascalProgram& AProgram,
                   const std::vector<const TPascalAdapter*>& AAdapters);
