// Running test scripts: a script's Print lines are collected.
#pragma once

#include "UPascalScript.h"

#include <QStringList>

// An adapter with Print(Text), which appends a line to Output.
class TPrintAdapter
{
public:
    TPrintAdapter()
    {
        Adapter.AddFunction(QStringLiteral("Print"), {1, 1, {}}, [this](TPascalArgs& AArgs) {
            Output << AArgs[0].AsString();
            return TPascalValue();
        });
    }
    TPascalAdapter Adapter;
    QStringList Output;
};

// Runs "program T; <declarations> begin Main; end." and gives what it printed, one line
// each, each line ended by "\n". ASteps, when given, receives the steps the run took.
inline QString RunMainScript(const QString& ADeclarations, int64_t AStepLimit = 10000000,
                             int64_t* ASteps = nullptr)
{
    TPrintAdapter Print;
    TPascalScript Script(&Print.Adapter);
    Script.SetStepLimit(AStepLimit);
    Script.Compile(QStringLiteral("program T;\n") + ADeclarations + QStringLiteral("\nbegin Main; end."));
    Script.Run();
    if (ASteps)
        *ASteps = Script.StepsTaken();
    QString Text;
    for (const QString& Line : Print.Output)
        Text += Line + u'\n';
    return Text;
}
