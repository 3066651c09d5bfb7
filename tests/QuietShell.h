// A shell without a window for tests that run the real driver: no panel, nothing shown.
#pragma once

#include <string>

#include "app/MizerShell.h"

class QuietShell : public MizerShell {
public:
    bool PanelExists() const override { return false; }
    void SetPanelText(int, const std::string&) override {}
    void EnablePanelControl(int, bool) override {}
    void SetMenuItemEnabled(int, bool) override {}
    void ProcessPendingEvents() override {}
    void PostQuit() override {}
};
