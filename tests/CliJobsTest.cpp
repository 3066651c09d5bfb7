// The engine's preference list and varivez-cli --jobs. Files optimized at once on several threads must give exactly what one job
// gives: the same files (optimized files and backups) byte for byte, the same output lines in
// queue order, the same results log apart from its clock times, and the same stored totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "PTOpt.h"
#include "PTOptTestSupport.h"

#ifdef VARIVEZ_CLI_PATH

namespace {

// Small folders of the corpus: single images and animations, transparency, comments.
const char* const kCorpusFolders[] = {"debian-apache2-icons", "debian-tk", "debian-wordpress"};

// What a run leaves behind, for comparing runs.
struct RunTrace {
    int status = -1;
    std::string out;
    std::string log;  // without the clock times that open its entries
    std::map<std::string, std::string> files;  // by path inside the work folder
    QString bytesSaved, filesProcessed;
};

std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).string()] = ReadFileBytes(entry.path());
    }
    return files;
}

std::string WithoutClockTimes(const std::string& log)
{
    static const std::regex kClock(R"(^\d+/\d+/\d+  \d+:\d+:\d+ )", std::regex::multiline);
    return std::regex_replace(log, kClock, "");
}

class CliJobsTest : public ::testing::TestWithParam<std::vector<std::string>> {
protected:
    // Fills a fresh sandbox with the test files and runs the command line on its folder "in".
    static RunTrace RunWith(const std::vector<std::string>& options)
    {
        CliSandbox sandbox;
        const std::filesystem::path in = sandbox.Work() / "in";
        std::filesystem::create_directories(in);
        for (const char* folder : kCorpusFolders) {
            std::filesystem::copy(std::filesystem::path(VARIVEZ_CORPUS_DIR) / folder, in / folder,
                                  std::filesystem::copy_options::recursive);
        }
        // Files the driver skips or cannot read, among the others in the queue.
        WriteFileBytes(in / "debian-tk" / "aa-broken.gif", "GIF89a not really");
        WriteFileBytes(in / "debian-tk" / "ab-empty.gif", "");
        WriteFileBytes(in / "debian-tk" / "ac-notes.txt", "not a picture");
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--recursive", "in"});
        const CliRun run = sandbox.Run(arguments);
        return {run.status, run.out, WithoutClockTimes(ReadFileBytes(sandbox.LogFile())), FilesUnder(in),
                sandbox.Stored("user", "BYTESSAVED"), sandbox.Stored("user", "FILESPROCESSED")};
    }
};

TEST_P(CliJobsTest, SeveralJobsGiveWhatOneJobGives)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    std::vector<std::string> oneJob = GetParam();
    oneJob.insert(oneJob.end(), {"--jobs", "1"});
    const RunTrace reference = RunWith(oneJob);
    // The fixture is worth comparing only when something was rewritten, backed up and logged.
    ASSERT_NE(reference.bytesSaved, QString("0"));
    ASSERT_NE(reference.out.find("left alone"), std::string::npos) << reference.out;
    for (const char* jobs : {"2", "4"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        std::vector<std::string> several = GetParam();
        several.insert(several.end(), {"--jobs", jobs});
        const RunTrace trace = RunWith(several);
        EXPECT_EQ(trace.status, reference.status);
        EXPECT_EQ(trace.out, reference.out);
        EXPECT_EQ(trace.log, reference.log);
        EXPECT_EQ(trace.bytesSaved, reference.bytesSaved);
        EXPECT_EQ(trace.filesProcessed, reference.filesProcessed);
        EXPECT_TRUE(trace.files == reference.files) << "the files differ";
    }
}

// Engines on worker threads get the preferences the list names, read beforehand; a preference read
// outside it would silently read as missing there.
TEST(PTOptPreferenceNamesTest, TheEngineReadsOnlyListedPreferences)
{
    if (!std::filesystem::exists(VARIVEZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus";
    RecordingHost host;
    PTOpt engine(host, PTOptOptions{true});
    // One frame: the engine then asks whether it may crop.
    const std::filesystem::path file = std::filesystem::path(VARIVEZ_CORPUS_DIR) / "debian-apache2-icons" / "apache_pb.gif";
    engine.OptimizeGIFFile(file.c_str(), static_cast<std::uint32_t>(std::filesystem::file_size(file)));
    ASSERT_FALSE(host.reads.empty());
    for (const std::string& name : host.reads) {
        EXPECT_NE(std::find(kPTOptPreferenceNames.begin(), kPTOptPreferenceNames.end(), name), kPTOptPreferenceNames.end()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(RealAndDryRuns, CliJobsTest,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}));

}  // namespace

#endif
