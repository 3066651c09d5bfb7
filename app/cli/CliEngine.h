// The engine varivez-cli runs.
#pragma once

#include <memory>

#include "app/MizerEngine.h"

// dryRun: the engine measures what it would write and returns that size, but writes nothing and
// makes no backup.
std::unique_ptr<MizerEngine> MakeCliEngine(bool dryRun);
