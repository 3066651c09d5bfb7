// CliScratch: a private folder for copies of the files varivez-cli works on, so that the engine
// optimizes a copy and never writes a file the user named; removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class PTOpt;

class CliScratch {
public:
    // Without temporary space the folder is not made, and every use of it throws errGeneral.
    CliScratch();
    ~CliScratch();
    CliScratch(const CliScratch&) = delete;
    CliScratch& operator=(const CliScratch&) = delete;

    // Optimizes a copy of name (size bytes) numbered index, so that copies made at once never meet.
    // Returns the engine's result; resultPath is the optimized copy when it is smaller (the caller
    // removes it once used), empty otherwise. Errors of the copy and of the engine are passed on.
    std::uint32_t Optimize(PTOpt& engine, const std::string& name, std::uint32_t size, std::size_t index,
                           std::string& resultPath) const;

    // Keeps everything that can be read from in as the file fileName of the folder; returns its path.
    std::string Keep(std::FILE* in, const std::string& fileName) const;

private:
    std::string PathOf(const std::string& fileName) const;

    std::string folder;
};
