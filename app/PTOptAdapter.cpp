/*
 * Forwards optimization to the wrapped engine and answers its host calls: backups through the
 * global MakeBackup, preferences through the published driver.
 */
#include "app/PTOptAdapter.h"

#include "WnAtom/WnPref.h"
#include "app/MizerBrain.h"

std::uint32_t PTOptAdapter::OptimizeGIFFile(const char* fileName, std::uint32_t fileSize)
{
    return engine.OptimizeGIFFile(fileName, fileSize);
}

void PTOptAdapter::MakeBackup(const char* fileName)
{
    ::MakeBackup(fileName);
}

bool PTOptAdapter::ReadNumber(const char* name, std::uint32_t& value)
{
    MizerBrain* brain = TheMizerBrain();
    // Without a published driver, every preference reads as missing.
    return brain != nullptr && brain->Prefs().ReadNumber(name, value);
}
