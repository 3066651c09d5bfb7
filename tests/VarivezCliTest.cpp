// varivez-cli as its users run it: a separate process on temporary files, with the preferences,
// totals and results log in temporary folders. Checked: usage and exit status, one line per GIF
// file with the reason a file was left alone, the summary, the progress bar on a terminal only,
// folders with and without recursion, and that a dry run leaves no trace.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "CliRunner.h"

#ifdef VARIVEZ_CLI_PATH

namespace {

// A 1x1 GIF89a with a two-colour global table; its LZW data (clear, 0, end) is worked out by hand:
// codes 4, 0, 5 in 3 bits each give the bytes 0x44 0x01.
const std::string kTinyGIF("GIF89a\x01\x00\x01\x00\x80\x00\x00"
                           "\x00\x00\x00\xff\xff\xff"
                           ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                           "\x02\x02\x44\x01\x00;",
                           35);

// kTinyGIF with a comment before its image. Comments are dropped, so the optimizer always makes this
// file smaller.
const std::string kCommentedGIF = kTinyGIF.substr(0, 19) + "\x21\xFE\x40" + std::string(64, 'c') + std::string(1, '\0') +
                                  kTinyGIF.substr(19);

// Splits text at each '\n' with std::getline, so a final line break adds no empty element and a
// last line without one still counts: "a\nb\n" and "a\nb" both give {"a", "b"}, and empty text
// gives none. A '\r' stays inside its line, so the progress bar's carriage-return updates and the
// summary after them form a single line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The one output line about name; empty when there is none.
std::string LineAbout(const CliRun& run, const std::string& name)
{
    // Only standard output is scanned; a report that goes to standard error, as for a pipe, is
    // never found here.
    for (const std::string& line : Lines(run.out)) {
        // rfind from position 0 can match only at the start, so this is a prefix test; the
        // appended ": " keeps "in/ok.gif" from matching a line about "in/ok.gif.BAK" or any longer
        // name. The first matching line wins.
        if (line.rfind(name + ": ", 0) == 0) return line;
    }
    // An empty string stands for "no such line", which is why callers test .empty() or compare
    // whole lines.
    return {};
}

// gtest builds a new fixture object for every test, so each test gets its own CliSandbox member,
// with its own settings, log and work folder.
class VarivezCliTest : public ::testing::Test {
protected:
    void Put(const std::string& name, const std::string& bytes)
    {
        // Creates every missing parent folder first, so a name such as "top/sub/deeper/c.gif" is
        // written in one call; folders that already exist are not an error.
        std::filesystem::create_directories((sandbox.Work() / name).parent_path());
        WriteFileBytes(sandbox.Work() / name, bytes);
    }

    CliSandbox sandbox;
};

// Argument errors must exit with 2, and --version and --help with 0.
TEST_F(VarivezCliTest, UsageAndExitStatus)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // exact standard output, when not empty
        std::string err;  // a part of standard error, when not empty
    };
    // Each expected error is matched as a substring, so short entries such as "unknown option
    // '-x'" check only the message, while longer ones also pin the "varivez-cli: " prefix and the
    // "Try 'varivez-cli --help'" line after it. A job count is rejected at 0, with trailing text
    // as in "2x", when empty, and at 1025.
    const Case cases[] = {
        {{}, 2, "", "varivez-cli: no file or folder named\nTry 'varivez-cli --help'"},
        {{"--bogus", "a.gif"}, 2, "", "varivez-cli: unknown option '--bogus'\nTry 'varivez-cli --help'"},
        {{"-x"}, 2, "", "unknown option '-x'"},
        {{"a.gif", "--jobs"}, 2, "", "varivez-cli: option '--jobs' needs a count\n"},
        {{"--jobs", "0", "a.gif"}, 2, "", "invalid job count '0'"},
        {{"-j", "2x", "a.gif"}, 2, "", "invalid job count '2x'"},
        {{"--jobs=", "a.gif"}, 2, "", "invalid job count ''"},
        {{"--jobs=1025", "a.gif"}, 2, "", "invalid job count '1025'"},
        {{"-o", "x.gif", "a.gif", "b.gif"}, 2, "", "option '--output' takes one input file; use '--output-dir' for several"},
        {{"-o", "x.gif", "--output-dir", "d", "a.gif"}, 2, "", "options '--output' and '--output-dir' exclude each other"},
        {{"-", "a.gif"}, 2, "", "'-' (standard input) must be the only input"},
        {{"--output-dir", "d", "-"}, 2, "", "'-' (standard input) has no name to put in an output folder"},
        {{"a.gif", "-o"}, 2, "", "option '-o' needs a file name"},
        {{"--output-dir=", "a.gif"}, 2, "", "empty output folder name"},
        {{"--json", "-q", "a.gif"}, 2, "", "options '--json' and '--quiet' exclude each other"},
        {{"--version"}, 0, "Varivez 1.5\n", ""},
        {{"-V"}, 0, "Varivez 1.5\n", ""},
    };
    for (const Case& c : cases) {
        // Labels a failure by the first argument, or "(none)" for the empty list, where calling
        // front() would be undefined.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        const CliRun run = sandbox.Run(c.arguments);
        EXPECT_EQ(run.status, c.status);
        // An empty expected output means standard output is not checked for that case, not that it
        // must be empty.
        if (!c.out.empty()) {
            EXPECT_EQ(run.out, c.out);
        }
        if (!c.err.empty()) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
    }
    const CliRun help = sandbox.Run({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind at 0 compared with 0 tests that the help text starts with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: varivez-cli [options] PATH...\n", 0), 0u);
    // Every long option and the VARIVEZ_SETTINGS_DIR variable must appear somewhere in the help;
    // their order is not checked.
    for (const char* option :
         {"--dry-run", "--recursive", "--quality", "--output", "--output-dir", "--force", "--json", "--quiet", "--lossless", "--version",
          "VARIVEZ_SETTINGS_DIR"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // None of these runs, the help included, may leave anything in the settings store.
    EXPECT_FALSE(sandbox.SettingsWritten());
}

// From a folder only names ending in ".gif", in any letter case, are queued: ok.gif, text.gif and
// empty.GIF count, while notes.txt and the backup ok.gif.BAK are skipped without a line.
TEST_F(VarivezCliTest, EveryGIFFileGetsOneLineAndFilesLeftAloneSayWhy)
{
    Put("in/ok.gif", kTinyGIF);
    Put("in/text.gif", "just some text, long enough to be read\n");
    Put("in/empty.GIF", "");
    Put("in/notes.txt", "not named as a GIF, so not looked at");
    Put("in/ok.gif.BAK", kTinyGIF);
    const CliRun run = sandbox.Run({"in"});
    // Status 1 because at least one GIF file was left alone.
    EXPECT_EQ(run.status, 1);
    // A file found in a folder argument is printed under the folder's path as given,
    // "in/text.gif", with no "./" prefix.
    EXPECT_EQ(LineAbout(run, "in/text.gif"), "in/text.gif: left alone: not a GIF (error 32)");
    EXPECT_EQ(LineAbout(run, "in/empty.GIF"), "in/empty.GIF: left alone: empty file");
    EXPECT_FALSE(LineAbout(run, "in/ok.gif").empty());
    EXPECT_EQ(run.out.find("notes.txt"), std::string::npos);
    EXPECT_EQ(run.out.find(".BAK"), std::string::npos);
    const std::vector<std::string> lines = Lines(run.out);
    // Three file lines plus the summary; the ASSERT stops the test here so lines.back() below is
    // never taken from an empty vector.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines.back().rfind("3 GIF files: ", 0), 0u) << lines.back();
    // The two left alone are text.gif and empty.GIF; ok.gif counts as smaller or unchanged.
    EXPECT_NE(lines.back().find(", 2 left alone; "), std::string::npos) << lines.back();
    // Files left alone keep their bytes.
    EXPECT_EQ(ReadFileBytes(sandbox.Work() / "in/text.gif"), "just some text, long enough to be read\n");
}

TEST_F(VarivezCliTest, AFileOverTheMemoryLimitNamesTheLimitAndItsBytesCount)
{
    // kTinyGIF on a declared screen of 65535 x 65535, which the engine would have to model whole.
    std::string huge = kTinyGIF;
    // Overwrites bytes 6 to 9, the 16-bit little-endian screen width and height of the GIF header,
    // with 0xFF each, giving 65535 x 65535 while the file stays at 35 bytes.
    huge.replace(6, 4, "\xff\xff\xff\xff");
    Put("huge.gif", huge);
    const CliRun run = sandbox.Run({"huge.gif"});
    EXPECT_EQ(run.status, 1);
    // A bare file name is reported with a "./" prefix. The refusal names the limit, 1024 MiB, and
    // error 2.
    EXPECT_EQ(LineAbout(run, "./huge.gif"),
              "./huge.gif: left alone: over the memory limit: a frame and the screen need more than 1024 MiB at once (error 2)");
    // The refused file's 35 bytes still enter the total examined, with nothing saved, hence 0.0%.
    EXPECT_EQ(Lines(run.out).back(), "1 GIF file: 0 smaller, 0 unchanged, 1 left alone; saved 0 of 35 bytes (0.0%)");
    // A file refused for memory still gets a log entry saying it is unchanged.
    EXPECT_NE(ReadFileBytes(sandbox.LogFile()).find("File Unchanged."), std::string::npos);
    // Its bytes on disk stay as they were.
    EXPECT_EQ(ReadFileBytes(sandbox.Work() / "huge.gif"), huge);
}

TEST_F(VarivezCliTest, ExitsZeroWhenEveryGIFWasRead)
{
    Put("a.gif", kTinyGIF);
    Put("b.gif", kTinyGIF);
    // A bare name is searched in the current folder, as the command-line road does.
    const CliRun run = sandbox.Run({"a.gif", "./b.gif", "a.gif"});
    // With every file read the status is 0, whether or not any file was made smaller.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(LineAbout(run, "./a.gif").empty()) << run.out;
    EXPECT_FALSE(LineAbout(run, "./b.gif").empty()) << run.out;
    // "a.gif" given twice plus "./b.gif" give two file lines and the summary, so the repeated name
    // is queued once.
    EXPECT_EQ(Lines(run.out).size(), 3u) << "a name given twice is worked on once\n" << run.out;
    // A clean run writes nothing to standard error.
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(VarivezCliTest, NamesThatDesignateNothingAreReportedAndFail)
{
    Put("in/a.gif", kTinyGIF);
    const CliRun run = sandbox.Run({"missing", "in/*.png", "in/*.GIF"});
    // Status 1 because two arguments designate nothing, even though in/a.gif was processed.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("varivez-cli: missing: no such file or folder\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("varivez-cli: in/*.png: no such file or folder\n"), std::string::npos) << run.err;
    // A pattern matches without regard to letter case.
    EXPECT_FALSE(LineAbout(run, "in/a.gif").empty()) << run.out;
}

TEST_F(VarivezCliTest, RecursionTakesSubfoldersOnlyWhenAsked)
{
    // One GIF file at each of three levels, so the output tells the top folder from its
    // subfolders.
    Put("top/a.gif", kTinyGIF);
    Put("top/sub/b.gif", kTinyGIF);
    Put("top/sub/deeper/c.gif", kTinyGIF);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> names;
    };
    // Without recursion only top/a.gif is taken. In the last case "-r" follows the path, so
    // options may come after paths, and the slash of "top/" is not doubled in the printed names.
    const Case cases[] = {
        {{"top"}, {"top/a.gif"}},
        {{"--recursive", "top"}, {"top/a.gif", "top/sub/b.gif", "top/sub/deeper/c.gif"}},
        {{"top/", "-r"}, {"top/a.gif", "top/sub/b.gif", "top/sub/deeper/c.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const CliRun run = sandbox.Run(c.arguments);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        std::vector<std::string> lines = Lines(run.out);
        // One line per file plus the summary.
        ASSERT_EQ(lines.size(), c.names.size() + 1) << run.out;
        // Checks order as well as names: a folder's own files come before those of its subfolders,
        // and deeper ones after, here a, then sub/b, then sub/deeper/c.
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(lines[i].rfind(c.names[i] + ": ", 0), 0u) << lines[i];
    }
}

TEST_F(VarivezCliTest, AFolderWithoutGIFFilesSaysWhichSubfoldersWereNotSearched)
{
    Put("nested/one/a.gif", kTinyGIF);
    Put("nested/two/b.gif", kTinyGIF);
    Put("nested/readme.txt", "no GIF here");
    Put("single/only/c.gif", kTinyGIF);
    Put("mixed/d.gif", kTinyGIF);
    Put("mixed/sub/e.gif", kTinyGIF);
    // "bare" is a folder with no entries at all, made directly since Put always writes a file.
    std::filesystem::create_directories(sandbox.Work() / "bare");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;  // exact standard error
    };
    // Standard error is compared whole, so the last three cases must print nothing there. The hint
    // appears only for a folder with no GIF file of its own and subfolders left unsearched:
    // "nested" has two, "single/" has one (singular wording, printed with its slash); "mixed" has
    // its own d.gif, "bare" has no subfolder, and --recursive searched them.
    const Case cases[] = {
        {{"nested"},
         "varivez-cli: nested: no GIF file in this folder, and its 2 subfolders were not searched (add --recursive to include "
         "subfolders)\n"},
        {{"single/"}, "varivez-cli: single/: no GIF file in this folder, and its 1 subfolder was not searched (add --recursive to "
                      "include subfolders)\n"},
        {{"--recursive", "nested"}, ""},
        {{"mixed"}, ""},
        {{"bare"}, ""},
    };
    for (const Case& c : cases) {
        // back() labels the case by the folder, the last argument in every case.
        SCOPED_TRACE(c.arguments.back());
        const CliRun run = sandbox.Run(c.arguments);
        EXPECT_EQ(run.err, c.err);
        // A hint, not a failure: the folder was searched as asked.
        EXPECT_EQ(run.status, 0) << run.out;
    }
}

TEST_F(VarivezCliTest, ProgressBarOnlyOnATerminal)
{
    Put("a.gif", kTinyGIF);
    Put("b.gif", kTinyGIF);
    // Without the terminal flag the output goes to a pipe, so no carriage return or escape
    // character may appear.
    const CliRun piped = sandbox.Run({"a.gif", "b.gif"});
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);
    EXPECT_EQ(piped.out.find('\033'), std::string::npos);

    // With true the run gets a terminal, and the bar must appear.
    const CliRun terminal = sandbox.Run({"a.gif", "b.gif"}, true);
    EXPECT_EQ(terminal.status, 0);
    // The first update starts with a carriage return and shows a bar of 30 '-' characters, then
    // the count "1/2" and the file's printed name.
    EXPECT_NE(terminal.out.find("\r[" + std::string(30, '-') + "] 1/2 ./a.gif"), std::string::npos) << terminal.out;
    // Only the tail of the second update is matched, so how much of the bar is filled at 2/2 is
    // left open.
    EXPECT_NE(terminal.out.find("] 2/2 ./b.gif"), std::string::npos) << terminal.out;
    // The bar is cleared before the summary, which ends the output on a line of its own.
    EXPECT_NE(terminal.out.find("\r\033[K2 GIF files: "), std::string::npos) << terminal.out;
}

TEST_F(VarivezCliTest, ARunKeepsTheTotalsAndTheLogButADryRunLeavesNoTrace)
{
    Put("a.gif", kTinyGIF);
    Put("empty.gif", "");
    // A dry run over the current folder; empty.gif, left alone, makes the status 1 just as in a
    // real run.
    const CliRun dry = sandbox.Run({"--dry-run", "."});
    EXPECT_EQ(dry.status, 1);
    EXPECT_FALSE(LineAbout(dry, "./a.gif").empty()) << dry.out;
    // A dry run writes no totals to the settings and no log file, and leaves a.gif's bytes as they
    // were.
    EXPECT_FALSE(sandbox.SettingsWritten());
    EXPECT_FALSE(std::filesystem::exists(sandbox.LogFile()));
    EXPECT_EQ(ReadFileBytes(sandbox.Work() / "a.gif"), kTinyGIF);

    const CliRun run = sandbox.Run({"."});
    EXPECT_EQ(run.status, 1);
    // Both files count as processed, the empty one too; both scopes receive the totals.
    for (const char* scope : {"system", "user"}) EXPECT_EQ(sandbox.Stored(scope, "FILESPROCESSED"), "2") << scope;
    // The log quotes the printed name and ends the line with a space before the line break, which
    // the match must include.
    EXPECT_NE(ReadFileBytes(sandbox.LogFile()).find("File: \"./a.gif\" \n"), std::string::npos);

    // The totals are read back at the next start and added to.
    sandbox.Run({"a.gif"});
    // 3 is the 2 stored by the run above plus this run's one file; a count started again from 0
    // would store "1". That run's status is not checked, only the totals.
    EXPECT_EQ(sandbox.Stored("user", "FILESPROCESSED"), "3");
}

TEST_F(VarivezCliTest, PreferencesComeFromTheSettingsStore)
{
    Put("a.gif", kTinyGIF);
    // LOG is stored as 0 before the run, so the program must read its preferences from the store
    // at start-up.
    sandbox.Store("user", "LOG", 0);
    const CliRun run = sandbox.Run({"a.gif"});
    EXPECT_EQ(run.status, 0);
    // With LOG at 0 no log file is created, yet the totals are still kept, so this preference
    // turns off only the log.
    EXPECT_FALSE(std::filesystem::exists(sandbox.LogFile()));
    EXPECT_EQ(sandbox.Stored("user", "FILESPROCESSED"), "1");
}

// A corpus file that the optimizer makes smaller, or empty when the corpus is absent.
std::string ShrinkableGIF()
{
    // The folder comes from VARIVEZ_CORPUS_DIR; when the file is absent the empty string tells
    // callers to skip. An empty file at that path would read as empty too and also skip.
    const std::filesystem::path path = std::filesystem::path(VARIVEZ_CORPUS_DIR) / "debian-apache2-icons/apache_pb.gif";
    return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
}

TEST_F(VarivezCliTest, QualityIsPrintedUnderEachFileMadeSmallerInADryRunAndARealOne)
{
    const std::string original = ShrinkableGIF();
    // GTEST_SKIP returns from the test body, so nothing below runs without the corpus.
    if (original.empty()) GTEST_SKIP() << "corpus not found";
    Put("logo.gif", original);
    // The PSNR is printed with exactly one decimal, and frames are numbered from 1.
    const std::regex qualityLine(R"(  quality: worst PSNR [0-9]+\.[0-9] dB \(frame 1\), 0 pixels changed visibility)");
    // The dry run ("-n") comes first and must leave logo.gif as it was, so the real run after it
    // still starts from the original and still makes it smaller; in the other order the dry run
    // would meet an already shrunk file and might have no smaller result to report a quality for.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-n", "--quality", "logo.gif"},
                                                      std::vector<std::string>{"-Q", "logo.gif"}}) {
        const CliRun run = sandbox.Run(arguments);
        EXPECT_EQ(run.status, 0);
        const std::vector<std::string> lines = Lines(run.out);
        // At least the file line, the quality line and the summary.
        ASSERT_GE(lines.size(), 3u) << run.out;
        // lines[1] must be the quality line, directly under the file's own line.
        EXPECT_TRUE(std::regex_match(lines[1], qualityLine)) << run.out;
    }
    // Only the second, real run rewrote the file.
    EXPECT_NE(ReadFileBytes(sandbox.Work() / "logo.gif"), original);
}

// A lossless result shows identical pixels, in a dry run and a real one.
TEST_F(VarivezCliTest, LosslessResultsShowIdenticalPixels)
{
    const std::filesystem::path path = std::filesystem::path(VARIVEZ_CORPUS_DIR) / "debian-apache2-icons/compressed.gif";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not found";
    const std::string original = ReadFileBytes(path);
    Put("logo.gif", original);
    // Again the dry run first, so the real run starts from the original bytes.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-n", "--lossless", "-Q", "logo.gif"},
                                                      std::vector<std::string>{"--lossless", "-Q", "logo.gif"}}) {
        const CliRun run = sandbox.Run(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_GE(lines.size(), 3u) << run.out;
        // A lossless result is reported as identical pixels instead of a PSNR.
        EXPECT_EQ(lines[1], "  quality: identical pixels, 0 pixels changed visibility") << run.out;
    }
    // The real run made the file smaller on disk.
    EXPECT_LT(ReadFileBytes(sandbox.Work() / "logo.gif").size(), original.size());
}

// A lossy result elsewhere is compared with the file read, which stays as it was.
TEST_F(VarivezCliTest, QualityOfAnOutputElsewhereInTextAndJson)
{
    const std::string original = ShrinkableGIF();
    if (original.empty()) GTEST_SKIP() << "corpus not found";
    Put("logo.gif", original);
    // "-o small.gif" sends the result to a new file and leaves logo.gif as it is.
    const CliRun text = sandbox.Run({"-Q", "-o", "small.gif", "logo.gif"});
    EXPECT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_GE(lines.size(), 3u) << text.out;
    const std::regex qualityLine(R"(  quality: worst PSNR [0-9]+\.[0-9] dB \(frame 1\), 0 pixels changed visibility)");
    // The quality is still measured against the file read and printed under its line.
    EXPECT_TRUE(std::regex_match(lines[1], qualityLine)) << text.out;

    // Neither JSON case writes logo.gif, the first sending its result to out/ and the second being
    // a dry run, so both measure the same original.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-Q", "--json", "--output-dir", "out", "logo.gif"},
                                                      std::vector<std::string>{"-Q", "--json", "-n", "logo.gif"}}) {
        // arguments[2] is "--output-dir" or "-n", which tells the two cases apart.
        SCOPED_TRACE(arguments[2]);
        const CliRun run = sandbox.Run(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> jsonLines = Lines(run.out);
        // JSON output is exactly one object per line: the file's object, then the summary.
        ASSERT_EQ(jsonLines.size(), 2u) << run.out;
        // A line that does not parse yields an empty object, and "quality" then an empty object,
        // so the checks below fail instead of crashing.
        const QJsonObject quality = QJsonDocument::fromJson(QByteArray::fromStdString(jsonLines[0])).object()["quality"].toObject();
        EXPECT_TRUE(quality["measured"].toBool()) << run.out;
        EXPECT_TRUE(quality["comparable"].toBool()) << run.out;
        EXPECT_GT(quality["worst_psnr_db"].toDouble(), 0.0) << run.out;
        EXPECT_EQ(quality["worst_frame"].toInteger(), 1) << run.out;
        // toInteger(-1) gives -1 when the member is missing or not a number, so an absent
        // "visibility_changes" fails against 0 instead of passing as 0.
        EXPECT_EQ(quality["visibility_changes"].toInteger(-1), 0) << run.out;
    }
    // Neither an output elsewhere nor a dry run touched the original.
    EXPECT_EQ(ReadFileBytes(sandbox.Work() / "logo.gif"), original);
}

TEST_F(VarivezCliTest, ASmallerFileIsRewrittenBackedUpLoggedAndCounted)
{
    const std::string original = ShrinkableGIF();
    if (original.empty()) GTEST_SKIP() << "corpus not found";
    Put("logo.gif", original);
    // cut.gif holds the first half of the same bytes, so the real run below reads it as truncated.
    Put("cut.gif", original.substr(0, original.size() / 2));

    const CliRun dry = sandbox.Run({"-n", "logo.gif"});
    EXPECT_EQ(dry.status, 0);
    const std::string wouldSave = LineAbout(dry, "./logo.gif");
    // The dry run's line starts with "would save " and, as used further down, ends with the size
    // the written file would have.
    EXPECT_EQ(wouldSave.rfind("./logo.gif: would save ", 0), 0u) << wouldSave;
    EXPECT_EQ(ReadFileBytes(sandbox.Work() / "logo.gif"), original);
    // A dry run makes no backup and writes no totals.
    EXPECT_FALSE(std::filesystem::exists(sandbox.Work() / "logo.gif.BAK"));
    EXPECT_FALSE(sandbox.SettingsWritten());

    // Both files in one run: the truncated one must not stop the rewrite of the other.
    const CliRun run = sandbox.Run({"logo.gif", "cut.gif"});
    EXPECT_EQ(run.status, 1) << "the truncated file was not read";
    EXPECT_EQ(LineAbout(run, "./cut.gif"), "./cut.gif: left alone: truncated (error 18)");
    const std::string newBytes = ReadFileBytes(sandbox.Work() / "logo.gif");
    ASSERT_LT(newBytes.size(), original.size());
    // A worked case of the expected line: 1000 bytes rewritten to 800 give "./logo.gif: saved 200
    // bytes (20.0%), 1000 -> 800". The cast matches %u.
    const std::uint32_t saved = static_cast<std::uint32_t>(original.size() - newBytes.size());
    char expected[160];
    std::snprintf(expected, sizeof expected, "./logo.gif: saved %u bytes (%.1f%%), %zu -> %zu", saved,
                  saved * 100.0 / static_cast<double>(original.size()), original.size(), newBytes.size());
    EXPECT_EQ(LineAbout(run, "./logo.gif"), expected);
    // A dry run measures what a real run's full pass writes; the re-pass can only improve on it.
    EXPECT_LE(newBytes.size(), std::stoul(wouldSave.substr(wouldSave.rfind(' ') + 1)));
    // The backup, named with ".BAK" appended, holds the original bytes.
    EXPECT_EQ(ReadFileBytes(sandbox.Work() / "logo.gif.BAK"), original);
    // BYTESSAVED holds this run's saving alone, since the dry run stored nothing and cut.gif saved
    // nothing.
    EXPECT_EQ(sandbox.Stored("user", "BYTESSAVED"), QString::number(saved));
    // The log states the sum as "(original - new)", so the match stops at the original size
    // followed by " - ".
    EXPECT_NE(ReadFileBytes(sandbox.LogFile()).find(" bytes saved (" + std::to_string(original.size()) + " - "),
              std::string::npos);
    // The summary counts logo.gif as smaller and cut.gif as left alone.
    EXPECT_NE(Lines(run.out).back().find("1 smaller, 0 unchanged, 1 left alone"), std::string::npos) << run.out;
}

TEST_F(VarivezCliTest, ABackupThatCannotBeWrittenStopsTheRewrite)
{
    const std::string original = ShrinkableGIF();
    if (original.empty()) GTEST_SKIP() << "corpus not found";
    Put("logo.gif", original);
    // A folder where the backup should go cannot be overwritten, even by the superuser.
    std::filesystem::create_directory(sandbox.Work() / "logo.gif.BAK");
    // OBACK 1 lets an old backup be replaced, so the failure can only come from the folder
    // standing at the backup name.
    sandbox.Store("user", "OBACK", 1);
    const CliRun run = sandbox.Run({"logo.gif"});
    EXPECT_EQ(run.status, 1);
    // When the backup cannot be made the rewrite stops: the reason names the backup, with error 1.
    EXPECT_EQ(LineAbout(run, "./logo.gif"), "./logo.gif: left alone: write failed: backup could not be made (error 1)");
    EXPECT_EQ(ReadFileBytes(sandbox.Work() / "logo.gif"), original);
}


// Outputs elsewhere: the bytes the in-place road would give each file (or its own bytes when it was
// not made smaller), in the same run's log and totals, with every original left as it was.
class VarivezCliOutputTest : public ::testing::Test {
protected:
    // Builds what every test of this fixture compares with: the four inputs, in a separate sandbox
    // destroyed when SetUp ends, run in place with --recursive; what each file holds afterwards is
    // what an output elsewhere must hold. A skip in SetUp also skips the test body.
    void SetUp() override
    {
        original = ShrinkableGIF();
        if (original.empty()) GTEST_SKIP() << "corpus not found";
        // One file made smaller, one that stays unchanged (kTinyGIF), one that is not a GIF, and
        // one the engine refuses.
        inputs = {{"logo.gif", original}, {"sub/tiny.gif", kTinyGIF}, {"text.gif", kNotAGIF}, {"nopalette.gif", kNoPalette}};
        // What the in-place road makes of the same files.
        const CliSandbox inPlace;
        PutInputs(inPlace, "ref");
        // The status is ignored: this run exits 1 because two files are left alone, yet still
        // leaves the bytes wanted.
        inPlace.Run({"--recursive", "ref"});
        // Unchanged and left-alone files read back as their own bytes, so for them inPlaceResult
        // equals inputs.
        for (const auto& [name, bytes] : inputs) inPlaceResult[name] = ReadFileBytes(inPlace.Work() / "ref" / name);
    }

    void PutInputs(const CliSandbox& sandbox, const std::string& folder) const
    {
        // Each input goes under folder, with its parent folders created, so sub/tiny.gif gets its
        // "sub".
        for (const auto& [name, bytes] : inputs) {
            std::filesystem::create_directories((sandbox.Work() / folder / name).parent_path());
            WriteFileBytes(sandbox.Work() / folder / name, bytes);
        }
    }

    // Every file below folder, by path inside it.
    static std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            // Only regular files are kept, keyed by their path relative to folder, so folders
            // never appear and an empty one is invisible.
            if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).string()] = ReadFileBytes(entry.path());
        }
        return files;
    }

    // Left alone: the engine returns the file as it was, or throws (and nothing is logged).
    static constexpr const char* kNotAGIF = "not a GIF, but named like one\n";
    // kTinyGIF without any colour table, which the engine refuses with an error.
    inline static const std::string kNoPalette{"GIF89a\x01\x00\x01\x00\x00\x00\x00"
                                               ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                                               "\x02\x02\x44\x01\x00;",
                                               29};

    // The corpus bytes, empty when the test was skipped.
    std::string original;
    // Input name, as a path below the input folder, to its bytes.
    std::map<std::string, std::string> inputs;
    // The same names to the bytes the in-place run left in each file.
    std::map<std::string, std::string> inPlaceResult;
};

std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Each search resumes one byte after the last hit, so overlapping hits count: "aa" occurs
    // twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(VarivezCliOutputTest, OutputsHoldTheInPlaceResultAndOriginalsStayUntouched)
{
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> outputs;  // output path in the work folder -> input name
    };
    // With a folder and -r the output folder mirrors the input tree, so sub/tiny.gif lands at
    // out/sub/tiny.gif.
    const std::map<std::string, std::string> wholeTree = {{"out/logo.gif", "logo.gif"},
                                                          {"out/sub/tiny.gif", "sub/tiny.gif"},
                                                          {"out/text.gif", "text.gif"},
                                                          {"out/nopalette.gif", "nopalette.gif"}};
    const Case cases[] = {
        {{"-o", "out.gif", "in/logo.gif"}, {{"out.gif", "logo.gif"}}},
        {{"--output", "deeper/out.gif", "in/sub/tiny.gif"}, {{"deeper/out.gif", "sub/tiny.gif"}}},
        {{"--output-dir", "out", "-r", "in"}, wholeTree},
        {{"--output-dir", "out", "-r", "./in/"}, wholeTree},
        {{"--output-dir", "out", "--recursive", "in", "--jobs", "2"}, wholeTree},
        {{"--output-dir=out", "in/*.gif", "in/sub/tiny.gif"},
         {{"out/logo.gif", "logo.gif"},
          {"out/tiny.gif", "sub/tiny.gif"},
          {"out/text.gif", "text.gif"},
          {"out/nopalette.gif", "nopalette.gif"}}},
        {{"-o", "out.gif", "in/nopalette.gif"}, {{"out.gif", "nopalette.gif"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        // A fresh sandbox per case, so outputs and totals of one case cannot reach the next.
        const CliSandbox sandbox;
        PutInputs(sandbox, "in");
        const CliRun run = sandbox.Run(c.arguments);
        const auto isLeftAlone = [](const auto& output) { return output.second == "text.gif" || output.second == "nopalette.gif"; };
        const bool leftAlone = std::any_of(c.outputs.begin(), c.outputs.end(), isLeftAlone);
        // Status 1 whenever a left-alone input is among the outputs, even though its original
        // bytes were still written.
        EXPECT_EQ(run.status, leftAlone ? 1 : 0) << run.out << run.err;
        for (const auto& [output, input] : c.outputs) {
            EXPECT_EQ(ReadFileBytes(sandbox.Work() / output), inPlaceResult.at(input)) << output;
            // An output counts as optimized when the in-place run changed that file; unchanged and
            // left-alone ones report "original bytes".
            const bool optimized = inPlaceResult.at(input) != inputs.at(input);
            const std::string note = optimized ? "; optimized stream written to " : "; original bytes written to ";
            // The note, the output path and the line break must occur exactly once in standard
            // output.
            EXPECT_EQ(CountOf(run.out, note + output + "\n"), 1u)
                << run.out;
        }
        // Nothing but the outputs was written: the originals as they were, and no backup.
        std::map<std::string, std::string> expected;
        for (const auto& [name, bytes] : inputs) expected["in/" + name] = bytes;
        for (const auto& [output, input] : c.outputs) expected[output] = inPlaceResult.at(input);
        // The whole work tree must equal the inputs under in/ plus the outputs, so no backup,
        // temporary file or any other file was written.
        EXPECT_EQ(FilesUnder(sandbox.Work()), expected);
        // The log and the totals record the run as in place.
        const auto thrown =
            std::count_if(c.outputs.begin(), c.outputs.end(), [](const auto& output) { return output.second == "nopalette.gif"; });
        // nopalette.gif makes the engine throw and gets no log entry; every other output gets one
        // " File: \"" line.
        EXPECT_EQ(CountOf(ReadFileBytes(sandbox.LogFile()), " File: \""), c.outputs.size() - static_cast<std::size_t>(thrown));
        // Every input counts as processed in the totals, the refused one included.
        EXPECT_EQ(sandbox.Stored("user", "FILESPROCESSED"), QString::number(c.outputs.size()));
        std::size_t saved = 0;
        // Each file saves its input size minus its in-place size, which is 0 for left-alone files;
        // the unsigned subtraction relies on no in-place result being larger than its input.
        for (const auto& [output, input] : c.outputs) saved += inputs.at(input).size() - inPlaceResult.at(input).size();
        EXPECT_EQ(sandbox.Stored("user", "BYTESSAVED"), QString::number(saved));
    }
}

TEST_F(VarivezCliOutputTest, APipeGivesTheBytesOfTheFileRoad)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string input;     // standard input
        std::string expected;  // input name whose in-place result is expected on standard output
        std::string note;      // the end of the report line on standard error
    };
    const Case cases[] = {
        {{"-"}, original, "logo.gif", "; optimized stream written to standard output\n"},
        {{"-o", "-", "in/logo.gif"}, "", "logo.gif", "; optimized stream written to standard output\n"},
        {{"-"}, kTinyGIF, "sub/tiny.gif", "; original bytes written to standard output\n"},
        {{"-"}, kNotAGIF, "text.gif", "left alone: not a GIF (error 32); original bytes written to standard output\n"},
        {{"-"},
         kNoPalette,
         "nopalette.gif",
         "left alone: damaged or unsupported GIF data (error 21); original bytes written to standard output\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const CliSandbox sandbox;
        PutInputs(sandbox, "in");
        const CliRun run = sandbox.Run(c.arguments, false, {}, c.input);
        // Exit 1 for the two left-alone inputs, although their original bytes still come out on
        // standard output.
        EXPECT_EQ(run.status, c.expected == "text.gif" || c.expected == "nopalette.gif" ? 1 : 0) << run.err;
        EXPECT_EQ(run.out, inPlaceResult.at(c.expected));
        // The report keeps out of the stream, on standard error.
        const std::string head = c.arguments.front() == "-" ? "-: " : "in/logo.gif: ";
        EXPECT_EQ(run.err.rfind(head, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        // One file processed per run, piped or not.
        EXPECT_EQ(sandbox.Stored("user", "FILESPROCESSED"), "1");
    }
    // Standard input to a named output.
    const CliSandbox sandbox;
    // "-" with "-o": standard input goes to a named file, so standard output carries no stream and
    // the report goes there.
    const CliRun run = sandbox.Run({"-", "-o", "piped.gif"}, false, {}, original);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(sandbox.Work() / "piped.gif"), inPlaceResult.at("logo.gif"));
    // The piped input is reported under the name "-" and was made smaller.
    EXPECT_NE(run.out.find("-: saved "), std::string::npos) << run.out;
}

TEST_F(VarivezCliOutputTest, AnExistingOutputIsReplacedOnlyWithForceAndNeverByTheFileItself)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string output;    // in the work folder
        std::string expected;  // its content after the run: "old", "logo" (the original) or "optimized"
        std::string line;      // the report line's end
    };
    // Without --force an existing output stays "old" with error 31; with it, or "-f", it is
    // replaced. An output that is logo.gif itself, by its own name, through --output-dir ".", or
    // through alias.gif, a link to it, is refused with error 27 even with --force.
    const Case cases[] = {
        {{"-o", "out.gif", "logo.gif"}, "out.gif", "old", "left alone: the output exists (--force replaces it) (error 31)"},
        {{"-o", "out.gif", "--force", "logo.gif"}, "out.gif", "optimized", "; optimized stream written to out.gif"},
        {{"-f", "-o", "logo.gif", "logo.gif"}, "logo.gif", "logo", "left alone: the output is the file itself (error 27)"},
        {{"--force", "--output-dir", ".", "logo.gif"}, "logo.gif", "logo", "left alone: the output is the file itself (error 27)"},
        {{"--force", "-o", "alias.gif", "logo.gif"}, "alias.gif", "logo", "left alone: the output is the file itself (error 27)"},
        // A link at the output is replaced itself; what it leads to is never written.
        {{"--force", "-o", "planted.gif", "logo.gif"}, "planted.gif", "optimized", "; optimized stream written to planted.gif"},
    };
    for (const Case& c : cases) {
        // The first two arguments tell the cases apart.
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
        const CliSandbox sandbox;
        WriteFileBytes(sandbox.Work() / "logo.gif", original);
        WriteFileBytes(sandbox.Work() / "out.gif", "old");
        // alias.gif leads to logo.gif; planted.gif leads to victim.txt, which no case may write.
        std::filesystem::create_symlink("logo.gif", sandbox.Work() / "alias.gif");
        WriteFileBytes(sandbox.Work() / "victim.txt", "not yours");
        std::filesystem::create_symlink("victim.txt", sandbox.Work() / "planted.gif");
        const CliRun run = sandbox.Run(c.arguments);
        // Only cases that write the optimized stream succeed; the refusals give 1.
        EXPECT_EQ(run.status, c.expected == "optimized" ? 0 : 1) << run.out << run.err;
        // Maps each expected word to bytes; "optimized" is what the in-place road made of
        // logo.gif.
        const std::map<std::string, std::string> contents = {
            {"old", "old"}, {"logo", original}, {"optimized", inPlaceResult.at("logo.gif")}};
        // Read through alias.gif, "logo" shows the original behind it unchanged; at planted.gif
        // the optimized bytes mean a new file replaced the link itself.
        EXPECT_EQ(ReadFileBytes(sandbox.Work() / c.output), contents.at(c.expected));
        EXPECT_EQ(ReadFileBytes(sandbox.Work() / "logo.gif"), original);
        // In every case the original and victim.txt keep their bytes.
        EXPECT_EQ(ReadFileBytes(sandbox.Work() / "victim.txt"), "not yours");
        // The report line is matched by its end only, since what comes before differs between
        // successes and refusals.
        EXPECT_NE(LineAbout(run, "./logo.gif").find(c.line), std::string::npos) << run.out;
    }
}

TEST_F(VarivezCliOutputTest, OneOutputFileTakesOneInputFile)
{
    const CliSandbox sandbox;
    PutInputs(sandbox, "in");
    // A folder as the single input of "-o" is a usage error, status 2, before any work.
    const CliRun run = sandbox.Run({"-o", "out.gif", "in"});
    EXPECT_EQ(run.status, 2);
    // This error names the path "in" after the program name and is all of standard error.
    EXPECT_EQ(run.err, "varivez-cli: in: option '--output' takes one input file; use '--output-dir' for several\n");
    EXPECT_FALSE(std::filesystem::exists(sandbox.Work() / "out.gif"));
    // Nothing is written, and nothing is printed on standard output.
    EXPECT_TRUE(run.out.empty()) << run.out;
}

// What a tree holds, without following links: each entry's kind and content (bytes, or a link's
// target).
std::map<std::string, std::string> TreeOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> tree;
    // The recursive iterator does not enter links to folders unless asked, so a link that leads
    // back up cannot make it loop.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        // is_symlink is tested first because is_regular_file and is_directory follow a link and
        // would describe its target; a link is thus recorded by where it leads and never read
        // through.
        if (entry.is_symlink()) {
            // read_symlink gives the stored target text, so a retargeted link shows as a change
            // even when both targets hold the same bytes.
            tree[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            tree[name] = "file " + ReadFileBytes(entry.path());
        } else {
            // Anything else, such as a fifo or socket, is recorded as "other" without being
            // opened.
            tree[name] = entry.is_directory() ? "folder" : "other";
        }
    }
    return tree;
}

std::vector<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    // Lists one level only, links, fifos and sockets included, and sorts the names because
    // directory order is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void MakeSocket(const std::filesystem::path& path)
{
    // Zero-initialised, so sun_path holds only zero bytes before the copy.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must fit in sun_path; a fatal assertion here returns only
    // from this helper.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    const int handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(handle, 0);
    // bind creates the socket file at path; closing the handle afterwards leaves that file in
    // place, which is all the test needs.
    EXPECT_EQ(::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(handle);
}

// A folder that others can write, as the program meets it in an upload folder or a shared drive:
// links planted at the backup names, things that are not regular files, loops, a folder that cannot
// be read and names that would break a line. Files outside it must not change, whatever stands in it.
class HostileFolderTest : public VarivezCliTest {
protected:
    // Builds h beside outside. The three commented files can be made smaller, so each needs a
    // backup, and at each backup name stands a link: to a file outside, to a folder outside, and
    // to a name that does not exist. The files with odd names hold kTinyGIF, which stays
    // unchanged.
    void SetUp() override
    {
        Put("outside/victim.txt", "not yours");
        Put("outside/victim-folder/kept.txt", "not yours either");
        Put("outside/elsewhere.gif", kCommentedGIF);
        // locked/inner.gif is written before its folder is locked below.
        for (const char* name : {"a.gif", "b.gif", "c.gif", "locked/inner.gif"}) Put(std::string("h/") + name, kCommentedGIF);
        for (const char* name : {"new\nline.gif", "odd\xFF.gif", "back\\slash.gif"}) Put(std::string("h/") + name, kTinyGIF);
        const std::filesystem::path h = sandbox.Work() / "h";
        std::filesystem::create_symlink("../outside/victim.txt", h / "a.gif.BAK");
        std::filesystem::create_symlink("../outside/victim-folder", h / "b.gif.BAK");
        std::filesystem::create_symlink("../outside/nothing-here", h / "c.gif.BAK");
        // A fifo named like a GIF: opening it to read would wait for a writer, so it must be
        // passed over as not a regular file.
        ASSERT_EQ(::mkfifo((h / "fifo.gif").c_str(), 0600), 0);
        MakeSocket(h / "socket.gif");
        // null.gif leads to a device, loop.gif to itself, "up" to h itself, and outside-link out
        // of h.
        std::filesystem::create_symlink("/dev/null", h / "null.gif");
        std::filesystem::create_symlink("loop.gif", h / "loop.gif");
        std::filesystem::create_directory_symlink(".", h / "up");
        std::filesystem::create_directory_symlink("../outside", h / "outside-link");
        // Removes every permission on locked, so its contents cannot be listed except by a
        // superuser.
        std::filesystem::permissions(h / "locked", std::filesystem::perms::none);
        namesBefore = NamesIn(h);
        // Both snapshots are taken after all setup, to compare with after each pass.
        outsideBefore = TreeOf(sandbox.Work() / "outside");
    }

    // Gives the owner back all rights on the locked folder, so that its contents can be listed and
    // removed after the test.
    void TearDown() override { std::filesystem::permissions(sandbox.Work() / "h/locked", std::filesystem::perms::owner_all); }

    std::vector<std::string> namesBefore;
    std::map<std::string, std::string> outsideBefore;
};

TEST_F(HostileFolderTest, NothingOutsideChangesAndEveryEntryIsReported)
{
    // Printed names carry escapes: a line break becomes "\n", the byte 0xFF "\xFF", and a
    // backslash is doubled.
    const struct {
        const char* name;   // as printed
        const char* line;   // how its line starts; the whole line for files left alone
    } expectedLines[] = {
        {"h/a.gif", "h/a.gif: saved "},
        {"h/b.gif", "h/b.gif: saved "},
        {"h/c.gif", "h/c.gif: saved "},
        {"h/fifo.gif", "h/fifo.gif: left alone: not a regular file"},
        {"h/socket.gif", "h/socket.gif: left alone: not a regular file"},
        {"h/null.gif", "h/null.gif: left alone: not a regular file"},
        {"h/loop.gif", "h/loop.gif: left alone: unreadable"},
        {"h/new\\nline.gif", "h/new\\nline.gif: unchanged (35 bytes)"},
        {"h/odd\\xFF.gif", "h/odd\\xFF.gif: unchanged (35 bytes)"},
        {"h/back\\\\slash.gif", "h/back\\\\slash.gif: unchanged (35 bytes)"},
    };
    // OBACK 0 runs first and keeps the planted links, so the pass with 1 still finds them and must
    // replace them with copies; in the other order the links would already be gone and the
    // is_symlink check below would fail.
    for (const std::uint32_t overwriteBackups : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "OBACK " << overwriteBackups);
        sandbox.Store("user", "OBACK", overwriteBackups);
        // Fresh copies before each pass, since the first pass made them smaller.
        for (const char* name : {"a.gif", "b.gif", "c.gif"}) Put(std::string("h/") + name, kCommentedGIF);
        // Removing the log makes the checks below see only this pass's entries.
        std::filesystem::remove(sandbox.LogFile());

        const CliRun run = sandbox.Run({"--recursive", "h"}, false, {.fileSize = std::nullopt, .seconds = 60, .permissionsBind = true});

        // Status 1 because several entries are left alone.
        ASSERT_EQ(run.status, 1) << run.out << run.err;
        // A superuser that cannot give up reading every folder reads the locked one too.
        const bool lockedFolderRead = !LineAbout(run, "h/locked/inner.gif").empty();
        for (const auto& expected : expectedLines) {
            SCOPED_TRACE(expected.name);
            // Each line must start as given; lines of files left alone are given whole.
            EXPECT_EQ(LineAbout(run, expected.name).rfind(expected.line, 0), 0u) << run.out;
        }
        // One line per GIF file found and the summary: links to folders are not followed, so neither
        // the loop nor the folder outside adds any.
        EXPECT_EQ(Lines(run.out).size(), std::size(expectedLines) + (lockedFolderRead ? 2 : 1)) << run.out;
        // An unreadable folder is reported once on standard error, and nothing else is written
        // there.
        if (!lockedFolderRead) {
            EXPECT_EQ(run.err, "varivez-cli: h/locked: unreadable folder\n");
        }
        // The tree outside, victim-folder's contents included, is exactly as before: nothing was
        // written through any link.
        EXPECT_EQ(TreeOf(sandbox.Work() / "outside"), outsideBefore);
        // No temporary file is left, and a backup stands where each link stood: the link itself when
        // old backups are kept, a copy of the old file when they are replaced.
        EXPECT_EQ(NamesIn(sandbox.Work() / "h"), namesBefore);
        // For each name whose backup slot held a planted link:
        for (const char* name : {"a.gif", "b.gif", "c.gif"}) {
            const std::filesystem::path backup = sandbox.Work() / "h" / (std::string(name) + ".BAK");
            // The file itself was still rewritten, smaller than the commented original.
            EXPECT_LT(std::filesystem::file_size(sandbox.Work() / "h" / name), kCommentedGIF.size()) << name;
            // With OBACK 0 the link stays where it stood; with 1 a regular file replaces it.
            EXPECT_EQ(std::filesystem::is_symlink(backup), overwriteBackups == 0) << name;
            if (overwriteBackups != 0) {
                // That file holds the old bytes, the commented GIF put before this pass.
                EXPECT_EQ(ReadFileBytes(backup), kCommentedGIF) << name;
            }
        }
        // Log lines are one line per name too.
        const std::string log = ReadFileBytes(sandbox.LogFile());
        // The log prints the escaped name too, so a line break in a name cannot split an entry; an
        // unchanged file is followed by the indented "File Unchanged." line.
        EXPECT_NE(log.find("File: \"h/new\\nline.gif\" \n    File Unchanged.\n"), std::string::npos) << log;
        EXPECT_NE(log.find("File: \"h/odd\\xFF.gif\" \n"), std::string::npos) << log;
    }
}

TEST_F(VarivezCliTest, AFileSizeLimitFailsTheWriteAndTheRunGoesOn)
{
    const std::string original = ShrinkableGIF();
    if (original.empty()) GTEST_SKIP() << "corpus not found";
    Put("big.gif", original);
    // The small file's rewrite must succeed under the same limit, which shows the run goes on
    // after a failed write.
    Put("small.gif", kCommentedGIF);
    // No backup, so that the limit meets the new file and not the copy of the old one.
    sandbox.Store("user", "BACKUP", 0);
    // The third argument sets the limit on file size to 1024; with backups off only the new
    // big.gif meets it.
    const CliRun run = sandbox.Run({"big.gif", "small.gif"}, false, {.fileSize = 1024, .seconds = 0, .permissionsBind = false});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // The failed write is reported as error 1, and big.gif keeps its bytes.
    EXPECT_EQ(LineAbout(run, "./big.gif"), "./big.gif: left alone: write failed (error 1)") << run.out;
    EXPECT_EQ(LineAbout(run, "./small.gif").rfind("./small.gif: saved ", 0), 0u) << run.out;
    EXPECT_EQ(ReadFileBytes(sandbox.Work() / "big.gif"), original);
    // Only the two inputs remain: no backup, and no partial or temporary file from the failed
    // write.
    EXPECT_EQ(NamesIn(sandbox.Work()), (std::vector<std::string>{"big.gif", "small.gif"}));
}

// Every line of text parsed as a JSON object; a line that is not one, or is not valid UTF-8, fails.
std::vector<QJsonObject> JsonObjects(const std::string& text)
{
    std::vector<QJsonObject> objects;
    for (const std::string& line : Lines(text)) {
        // The round trip through QString turns invalid UTF-8 into replacement characters, so it
        // differs from the line exactly when the line is not valid UTF-8.
        EXPECT_EQ(QString::fromUtf8(line).toStdString(), line) << "not valid UTF-8: " << line;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(document.isObject()) << line;
        // The object is kept even when a check failed, empty for a line that does not parse, so
        // the caller's count of objects still equals the count of lines.
        objects.push_back(document.object());
    }
    return objects;
}

// One file of each kind for the reports for scripts, named in queue order; the last name is not
// valid UTF-8 and holds a line break.
class VarivezCliScriptReportTest : public VarivezCliTest {
protected:
    // Every test here starts with kFiles written into q/ of its own sandbox.
    void SetUp() override { PutFiles(sandbox); }

    // Static and taking any sandbox, so tests can fill fresh sandboxes with the same files.
    static void PutFiles(const CliSandbox& into)
    {
        std::filesystem::create_directories(into.Work() / "q");
        for (const File& file : kFiles) WriteFileBytes(into.Work() / "q" / file.name, file.bytes);
    }

    struct File {
        const char* name;
        std::string bytes;
        const char* result;
        const char* reason;   // nullptr for a file not left alone
        int error;            // -1 for none
        const char* printed;  // the name as reported, below "q/"
    };
    // The same text as kNotAGIF of the output fixture, which the engine reads as not a GIF.
    inline static const std::string kText = "not a GIF, but named like one\n";
    // In name order a, b, c, d, then the odd name, which is the order the reports must follow. The
    // empty file has no error number (-1), while the not-GIF file has 32. The last name is
    // reported with its 0xFF byte and line break escaped.
    inline static const File kFiles[] = {
        {"a.gif", kCommentedGIF, "smaller", nullptr, -1, "a.gif"},
        {"b.gif", kTinyGIF, "unchanged", nullptr, -1, "b.gif"},
        {"c.gif", kText, "left alone", "not a GIF", 32, "c.gif"},
        {"d.gif", "", "left alone", "empty file", -1, "d.gif"},
        {"odd\xFF\n.gif", kTinyGIF, "unchanged", nullptr, -1, "odd\\xFF\\n.gif"},
    };
};

TEST_F(VarivezCliScriptReportTest, JsonGivesOneObjectPerFileInQueueOrderAndTheSummary)
{
    // One in-place run with default jobs; its objects are the reference for the runs below.
    const CliRun reference = sandbox.Run({"--json", "q"});
    // Status 1 because c.gif and d.gif are left alone.
    EXPECT_EQ(reference.status, 1) << reference.err;
    const std::vector<QJsonObject> objects = JsonObjects(reference.out);
    // One object per file and the summary, nothing more.
    ASSERT_EQ(objects.size(), std::size(kFiles) + 1) << reference.out;
    std::size_t before = 0, after = 0;
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
        const File& file = kFiles[i];
        const QJsonObject& object = objects[i];
        SCOPED_TRACE(file.printed);
        // The name is the escaped form below "q/", which keeps the JSON line valid UTF-8 and on
        // one line.
        EXPECT_EQ(object["name"].toString().toStdString(), std::string("q/") + file.printed);
        EXPECT_EQ(object["result"].toString(), QString::fromLatin1(file.result));
        EXPECT_EQ(object["bytes_before"].toInteger(), static_cast<qint64>(file.bytes.size()));
        // bytes_after is the size on disk after the run: the new size for a.gif, the unchanged
        // size for the others.
        const std::size_t onDisk = ReadFileBytes(sandbox.Work() / "q" / file.name).size();
        EXPECT_EQ(object["bytes_after"].toInteger(), static_cast<qint64>(onDisk));
        // A missing "reason" converts to an empty string, so a file not left alone may have none
        // or an empty one.
        EXPECT_EQ(object["reason"].toString(), QString::fromLatin1(file.reason == nullptr ? "" : file.reason));
        // toInteger(-1) turns a missing "error" into -1, matching files that have no error number.
        EXPECT_EQ(object["error"].toInteger(-1), file.error);
        // In place there is no "output" member.
        EXPECT_FALSE(object.contains("output"));
        before += file.bytes.size();
        // Sums over all five files; only a.gif differs between before and after.
        after += onDisk;
    }
    EXPECT_LT(after, before) << "the commented file is smaller";
    // 5 GIF files: 1 smaller (a.gif), 2 unchanged (b.gif and the odd name), 2 left alone (c.gif,
    // d.gif); bytes_saved is a.gif's drop in size. The object must match exactly, so no extra
    // member may appear.
    const QJsonObject expectedSummary{{"gif_files", 5},
                                      {"smaller", 1},
                                      {"unchanged", 2},
                                      {"left_alone", 2},
                                      {"bytes_before", qint64(before)},
                                      {"bytes_saved", qint64(before - after)},
                                      {"not_done", 0},
                                      {"paths_not_queued", 0},
                                      {"dry_run", false}};
    // The summary is the last object, wrapped under the key "summary".
    EXPECT_EQ(objects.back(), QJsonObject({{"summary", expectedSummary}}));
    // With --json, even files left alone add nothing to standard error.
    EXPECT_TRUE(reference.err.empty()) << reference.err;

    // The same objects with several jobs, from a dry run (which measures the original files), and
    // with the results elsewhere, which only adds where each file went.
    struct Case {
        std::vector<std::string> arguments;
        bool dryRun;
        std::string outputDir;  // empty: in place
    };
    // Several jobs must change neither the order nor the content of objects; the dry run must
    // report the same bytes_after as the real run though it writes nothing.
    const Case cases[] = {
        {{"--json", "--jobs", "3", "q"}, false, ""},
        {{"--dry-run", "--json", "-j", "2", "q"}, true, ""},
        {{"--json", "--output-dir", "out", "-j", "2", "q"}, false, "out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back() + " " + c.arguments[1]);
        // A fresh sandbox per case, since the reference run already shrank a.gif in the fixture's
        // one.
        const CliSandbox fresh;
        PutFiles(fresh);
        const CliRun run = fresh.Run(c.arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        std::vector<QJsonObject> got = JsonObjects(run.out);
        ASSERT_EQ(got.size(), objects.size()) << run.out;
        for (std::size_t i = 0; i < std::size(kFiles); ++i) {
            // An output member exists only with an output folder and only for a non-empty file;
            // d.gif, being empty, is left alone with nothing written for it.
            const bool hasOutput = !c.outputDir.empty() && kFiles[i].bytes.size() != 0;
            EXPECT_EQ(got[i].contains("output"), hasOutput) << run.out;
            if (hasOutput) {
                // take removes "output" and "written", so what is left must equal the reference
                // object member for member.
                EXPECT_EQ(got[i].take("output").toString().toStdString(), c.outputDir + "/" + kFiles[i].printed);
                const bool optimized = kFiles[i].result == std::string("smaller");
                // Only the file made smaller gets "optimized stream"; unchanged and left-alone
                // files get their original bytes.
                EXPECT_EQ(got[i].take("written").toString(), optimized ? "optimized stream" : "original bytes");
            }
            EXPECT_EQ(got[i], objects[i]);
        }
        QJsonObject summary = got.back()["summary"].toObject();
        // dry_run is taken out and checked, then set to false so the rest of the summary compares
        // with the reference.
        EXPECT_EQ(summary.take("dry_run").toBool(), c.dryRun);
        summary["dry_run"] = false;
        EXPECT_EQ(summary, expectedSummary);
    }
}

TEST_F(VarivezCliScriptReportTest, JsonOfAPipeGoesToStandardErrorBesideTheStream)
{
    // kCommentedGIF is fed on standard input; standard output carries the stream, so the JSON goes
    // to standard error.
    const CliRun run = sandbox.Run({"--json", "-"}, false, {}, kCommentedGIF);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<QJsonObject> objects = JsonObjects(run.err);
    ASSERT_EQ(objects.size(), 2u) << run.err;
    // Exact equality: no reason, error or quality member, and bytes_after is the length of the
    // stream actually written to standard output.
    const QJsonObject expected{{"name", "-"},
                               {"result", "smaller"},
                               {"bytes_before", qint64(kCommentedGIF.size())},
                               {"bytes_after", qint64(run.out.size())},
                               {"output", "-"},
                               {"written", "optimized stream"}};
    EXPECT_EQ(objects.front(), expected);
    // The saving is the input length minus the stream length.
    EXPECT_EQ(objects.back()["summary"].toObject()["bytes_saved"].toInteger(), qint64(kCommentedGIF.size() - run.out.size()));
}

// Only the commented file is made smaller, by dropping its comment: its pixels stay identical.
TEST_F(VarivezCliScriptReportTest, QualityIsAMemberOfTheFileObjectInEveryRoad)
{
    // Identical pixels give no PSNR, so worst_psnr_db and worst_frame are JSON null (a default
    // QJsonValue is null), while visibility_changes is still 0.
    const QJsonObject identical{{"measured", true},
                                {"comparable", true},
                                {"worst_psnr_db", QJsonValue()},
                                {"worst_frame", QJsonValue()},
                                {"visibility_changes", 0}};
    // In place, as a dry run, to an output folder, and both.
    const std::vector<std::string> cases[] = {
        {"--json", "--quality", "q"},
        {"--json", "-Q", "--dry-run", "q"},
        {"--json", "-Q", "--output-dir", "out", "q"},
        {"--json", "-Q", "-n", "--output-dir", "out", "q"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        // The second and third arguments tell the cases apart.
        SCOPED_TRACE(arguments[1] + " " + arguments[2]);
        const CliSandbox fresh;
        PutFiles(fresh);
        const CliRun run = fresh.Run(arguments);
        // Status 1 from c.gif and d.gif.
        EXPECT_EQ(run.status, 1) << run.err;
        const std::vector<QJsonObject> got = JsonObjects(run.out);
        ASSERT_EQ(got.size(), std::size(kFiles) + 1) << run.out;
        for (std::size_t i = 0; i < std::size(kFiles); ++i) {
            const bool smaller = kFiles[i].result == std::string("smaller");
            // Only the file made smaller carries "quality"; unchanged and left-alone files have
            // none.
            EXPECT_EQ(got[i].contains("quality"), smaller) << run.out;
            if (smaller) {
                EXPECT_EQ(got[i]["quality"].toObject(), identical) << run.out;
            }
        }
    }
}

TEST_F(VarivezCliScriptReportTest, QualityLineFollowsTheFileLineWhereverItGoesAndNotUnderQuiet)
{
    // The exact text for a lossless result, as a.gif loses only its comment.
    const std::string qualityLine = "  quality: identical pixels, 0 pixels changed visibility";
    struct Case {
        std::vector<std::string> arguments;
        std::string input;     // standard input
        bool reportOnStderr;   // the results stream out on standard output
        bool printed;          // false: nothing is printed about the file
    };
    // With "-" the stream takes standard output and the report goes to standard error; with
    // --quiet nothing is printed anywhere. Only a.gif, b.gif or standard input are given, so every
    // case exits 0.
    const Case cases[] = {
        {{"-Q", "q/a.gif", "q/b.gif"}, "", false, true},
        {{"-Q", "--output-dir", "out", "q/a.gif", "q/b.gif"}, "", false, true},
        {{"-Q", "-o", "small.gif", "q/a.gif"}, "", false, true},
        {{"-Q", "-"}, kCommentedGIF, true, true},
        {{"-Q", "--quiet", "q/a.gif", "q/b.gif"}, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const CliSandbox fresh;
        PutFiles(fresh);
        const CliRun run = fresh.Run(c.arguments, false, {}, c.input);
        EXPECT_EQ(run.status, 0) << run.err;
        // Reads the stream where the report is expected for this case.
        const std::vector<std::string> lines = Lines(c.reportOnStderr ? run.err : run.out);
        if (!c.printed) {
            EXPECT_TRUE(lines.empty()) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out;
            continue;
        }
        // At least a.gif's line, its quality line and the summary.
        ASSERT_GE(lines.size(), 3u) << run.out << run.err;
        EXPECT_NE(lines[0].find(": saved "), std::string::npos) << lines[0];
        // a.gif is named first, so its line with the saving comes first and the quality line
        // directly after it.
        EXPECT_EQ(lines[1], qualityLine);
        // b.gif is unchanged and gets no quality line.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), qualityLine), 1) << "only the file made smaller";
        // b.gif keeps its bytes in every case.
        EXPECT_EQ(ReadFileBytes(fresh.Work() / "q/b.gif"), kTinyGIF);
    }
}

TEST_F(VarivezCliScriptReportTest, QuietPrintsOnlyErrors)
{
    // Written into the fixture's sandbox, so "nested" holds a GIF file only in a subfolder and
    // would draw the subfolder hint.
    Put("nested/one/x.gif", kTinyGIF);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;  // all of standard error
    };
    // Only lines about files left alone reach standard error, without the program name, while
    // argument errors keep the "varivez-cli: " prefix. In the output-folder case d.gif, empty,
    // gets no "written to" note.
    const Case cases[] = {
        {{"-q", "q/a.gif", "q/b.gif"}, 0, ""},
        {{"--quiet", "-j", "2", "q"},
         1,
         "q/c.gif: left alone: not a GIF (error 32)\n"
         "q/d.gif: left alone: empty file\n"},
        {{"-q", "--output-dir", "out", "q"},
         1,
         "q/c.gif: left alone: not a GIF (error 32); original bytes written to out/c.gif\n"
         "q/d.gif: left alone: empty file\n"},
        // The hint about subfolders is no error; a path that designates nothing is one.
        {{"-q", "nested", "missing"}, 1, "varivez-cli: missing: no such file or folder\n"},
    };
    // All cases share the fixture's sandbox, so after the first a.gif is already smaller and later
    // cases find it unchanged, which quiet mode does not print anyway.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const CliRun run = sandbox.Run(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // Standard output stays empty in every case.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // Quiet, not idle: the run did its work.
    EXPECT_LT(ReadFileBytes(sandbox.Work() / "q/a.gif").size(), kCommentedGIF.size());
}

} // namespace

#endif
