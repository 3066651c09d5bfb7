// PTOptAdapter: the engine as the driver sees it. It gives the engine the driver's backup and
// preference store, and lets the driver call it through MizerEngine.
#pragma once

#include <cstdint>

#include "app/MizerEngine.h"
#include "PTOpt.h"
#include "PTOptHost.h"

class PTOptAdapter : public MizerEngine, private PTOptHost {
public:
    explicit PTOptAdapter(PTOptOptions options = {}) : engine(*this, options) {}

    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) override;

    // The engine itself, for its options (such as a dry run).
    PTOpt& Engine() { return engine; }

private:
    void MakeBackup(const char* fileName) override;
    // The published driver's preference store; unreadable while no driver is published.
    bool ReadNumber(const char* name, std::uint32_t& value) override;

    PTOpt engine;
};
