// CliOutput: where varivez-cli writes its results when the files it reads are to stay as they are
// (-o, --output-dir, or standard output for standard input). An output is the optimized stream
// when that is smaller, the original bytes otherwise; no backup is made.
#pragma once

#include <map>
#include <string>

// Standard input as an input, standard output as an output.
inline constexpr const char* kStandardStream = "-";

// Where the bytes of a file went when it was written elsewhere.
struct CliWritten {
    std::string target;
    bool optimized = false;  // the optimized stream; otherwise the original bytes
};

class CliOutput {
public:
    // force: an existing output file may be replaced.
    explicit CliOutput(bool force) : force(force) {}

    // The result for name (as queued) goes to target, a file or kStandardStream; the report calls
    // the input shown.
    void Assign(const std::string& name, std::string target, std::string shown);
    // Throws errGeneral for a name that was given no output, which is then not worked on at all.
    const std::string& TargetOf(const std::string& name) const;
    // How the report names an input, name itself unless told otherwise.
    const std::string& ShownName(const std::string& name) const;

    // Throws, before any work is spent on name, when its output must not be written: it exists and
    // force is off (errFileExists), or it is name itself (errBadArgument).
    void CheckTarget(const std::string& name) const;
    // Puts the bytes of the file source in the output of name; a file is replaced only by a
    // complete new one, so a failed write never leaves a truncated output.
    void Write(const std::string& name, const std::string& source) const;

private:
    struct Output {
        std::string target;
        std::string shown;
    };

    std::map<std::string, Output> outputs;
    bool force;
};
