/*
 * Checks the INI reader and the logger that takes its settings from it. Settings arrive either
 * from a file or from SetLogging, and whichever comes first decides. Mode is a pair of bits, 1 for
 * debug files and 2 for log lines, and a level limits both. Most tests use a logger of their own
 * and read back the files it wrote; those that go through the global functions use the
 * process-wide instance and must switch it off again.
 */
#include "core/VLLogger.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace velorin;

namespace {

// Removes the files of an earlier run, since the tests count log lines. The trailing slash matters
// because the logger puts the directory in front of the file name as it stands.
std::string TempDir(const std::string& name) {
    std::string root = KORVATH_TEST_TMP;
    mkdir(root.c_str(), 0755);
    std::string dir = root + "/logger_" + name + "/";
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    mkdir(dir.c_str(), 0755);
    return dir;
}

// Binary mode keeps the carriage returns in the test text as written. Returning the path lets the
// call sit directly inside Load.
std::string WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path;
}

// A file that does not exist gives an empty list, which is how tests check that nothing was
// logged.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Checks "[TID:%6d][YYYY/MM/DD hh:mm:ss]" and returns what follows it.
bool SplitLogLine(const std::string& line, std::string& body) {
    const std::string stamp = "dddd/dd/dd dd:dd:dd";
    // The prefix has fixed positions: "[TID:" fills 0 to 4, the id 5 to 10, "][" 11 and 12, the
    // 19-character time 13 to 31 and the closing bracket 32, so the message starts at 33. The
    // length is tested first to keep the later indexing in range.
    if (line.size() < 33 || line.compare(0, 5, "[TID:") != 0 || line.compare(11, 2, "][") != 0 || line[32] != ']')
        return false;
    int tid = 0;
    if (sscanf(line.c_str() + 5, "%6d", &tid) != 1 || tid <= 0) return false;
    for (size_t i = 0; i < stamp.size(); ++i) {
        char c = line[13 + i];
        // A 'd' in the pattern stands for any digit, and other characters must match exactly. The
        // cast is needed because isdigit is undefined for negative char values.
        if (stamp[i] == 'd' ? !isdigit(static_cast<unsigned char>(c)) : c != stamp[i]) return false;
    }
    body = line.substr(33);
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Debug writer stand-in: records the paths it was asked to write and creates the file.
struct Payload {
    std::vector<std::string> paths;
};
// The writer signature takes a const payload, so the cast is needed to record the path; the tests
// pass non-const objects, which makes the write valid. The path is recorded before the file is
// opened and so shows up even if its directory is missing.
int RecordingWriter(const Payload* payload, const char* path) {
    const_cast<Payload*>(payload)->paths.push_back(path);
    FILE* f = fopen(path, "w");
    if (!f) return 0;
    fclose(f);
    return 1;
}

}  // namespace

TEST(IniIo, ParsesSectionsKeysAndComments) {
    std::string dir = TempDir("ini");
    // The text mixes stray spaces, CRLF endings, text after a header, a header without its closing
    // bracket and a section that appears twice.
    std::string path = WriteFile(dir + "a.ini",
                                 "orphan=1\n"
                                 "  [ BARCODECONFIG ]  trailing text\r\n"
                                 "Path = /tmp/log/ \r\n"
                                 "Level=12abc\n"
                                 " ; Level=7\n"
                                 "#x=1\n"
                                 "Expr = a=b ;c\n"
                                 "Quoted=\"q\"\n"
                                 "bare key\n"
                                 "[Other\n"
                                 "k=v\n"
                                 "[BARCODECONFIG]\n"
                                 "Level=5\n"
                                 "Mode=3\n");
    INI_IO ini;
    ASSERT_TRUE(ini.Load(path));

    // Keys before the first header belong to the section with the empty name and are not visible
    // from the others.
    EXPECT_EQ(ini.GetString("", "orphan", "-"), "1");
    EXPECT_EQ(ini.GetString("BARCODECONFIG", "orphan", "-"), "-");
    EXPECT_EQ(ini.GetString("BARCODECONFIG", "Path", ""), "/tmp/log/");
    EXPECT_EQ(ini.GetInt("BARCODECONFIG", "Level", -1), 5);  // repeated header merges, last value wins
    EXPECT_EQ(ini.GetInt("BARCODECONFIG", "Mode", -1), 3);
    // A leading '#' is part of the key. A leading ';' does start a comment, even after spaces,
    // which is why no such key is listed below.
    EXPECT_EQ(ini.GetString("BARCODECONFIG", "#x", ""), "1");
    // The line splits at its first '=', and a ';' inside the value is kept.
    EXPECT_EQ(ini.GetString("BARCODECONFIG", "Expr", ""), "a=b ;c");
    EXPECT_EQ(ini.GetString("BARCODECONFIG", "Quoted", ""), "\"q\"");
    // A line without '=' counts as a present key with an empty value, so the default "-" is not
    // used.
    EXPECT_EQ(ini.GetString("BARCODECONFIG", "bare key", "-"), "");
    EXPECT_EQ(ini.GetString("Other", "k", ""), "v");  // header without ']'

    INI_IO::KeyValueList section = ini.GetSection("BARCODECONFIG");
    std::vector<std::string> keys;
    for (const auto& kv : section) keys.push_back(kv.first);
    // Keys come back in byte order, not file order: '#' sorts before capitals and capitals before
    // small letters.
    EXPECT_EQ(keys, (std::vector<std::string>{"#x", "Expr", "Level", "Mode", "Path", "Quoted", "bare key"}));
    EXPECT_TRUE(ini.GetSection("Missing").empty());

    INI_IO missing;
    EXPECT_FALSE(missing.Load(dir + "nope.ini"));
    // An empty file still loads; failure is for a file that cannot be opened.
    EXPECT_TRUE(missing.Load(WriteFile(dir + "empty.ini", "")));
}

TEST(IniIo, TypedValues) {
    std::string dir = TempDir("ini_values");
    struct Case {
        const char* value;
        int asInt;
        bool asBool;
        double asDouble;
    };
    // Numbers are read from the front and stop at the first character that does not fit, so
    // "2.5e1x" is 2 as an int but 25 as a double, and "0x10" is 0. A number too large for int also
    // gives 0. Bool accepts a non-zero int or the exact word "true"; "TRUE" and "yes" are false.
    const Case cases[] = {
        {"12abc", 12, true, 12.0},  {"abc", 0, false, 0.0},    {"", 0, false, 0.0},
        {"99999999999", 0, false, 99999999999.0},             {"0x10", 0, false, 0.0},
        {"-7", -7, true, -7.0},     {"true", 0, true, 0.0},    {"TRUE", 0, false, 0.0},
        {"2", 2, true, 2.0},        {"yes", 0, false, 0.0},    {"2.5e1x", 2, true, 25.0},
    };
    std::string text = "[s]\n";
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        text += "k" + std::to_string(i) + " = " + cases[i].value + "\n";
    INI_IO ini;
    ASSERT_TRUE(ini.Load(WriteFile(dir + "v.ini", text)));
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        std::string key = "k" + std::to_string(i);
        // The defaults are non-zero to show that a present but unreadable value gives 0 or false
        // and does not fall back to them.
        EXPECT_EQ(ini.GetInt("s", key, 42), cases[i].asInt) << cases[i].value;
        EXPECT_EQ(ini.GetBool("s", key, true), cases[i].asBool) << cases[i].value;
        EXPECT_DOUBLE_EQ(ini.GetDouble("s", key, 4.5), cases[i].asDouble) << cases[i].value;
    }
    EXPECT_EQ(ini.GetInt("s", "missing", 42), 42);
    EXPECT_TRUE(ini.GetBool("s", "missing", true));
    EXPECT_DOUBLE_EQ(ini.GetDouble("s", "missing", 4.5), 4.5);
}

TEST(IniIo, OverlongLineDoesNotStopReading) {
    std::string dir = TempDir("ini_long");
    std::string text = "[s]\nlong=" + std::string(5000, 'x') + "\nafter=1\n";
    INI_IO ini;
    ASSERT_TRUE(ini.Load(WriteFile(dir + "l.ini", text)));
    // A line is cut at 1023 characters, and "long=" uses 5 of them, which leaves 1018 for the
    // value. The rest is dropped rather than read as a new line, so the next key is still found.
    EXPECT_EQ(ini.GetString("s", "long", "").size(), 1023u - 5u);
    EXPECT_EQ(ini.GetInt("s", "after", 0), 1);
}

TEST(VLLogger, LoadConfigAndPrecedenceOfSetLogging) {
    std::string dir = TempDir("config");
    VLLogger logger;
    EXPECT_FALSE(logger.IsEnabled(0, 3));

    // A missing file leaves the logger unconfigured, so a later load still works.
    logger.LoadConfig(dir + "missing.ini");
    EXPECT_FALSE(logger.IsConfigured());

    std::string ini = WriteFile(dir + "k.ini", "[BARCODECONFIG]\nPath=/tmp/log\nLevel=9\nMode=3\n");
    logger.LoadConfig(ini);
    EXPECT_TRUE(logger.IsConfigured());
    EXPECT_EQ(logger.GetLogFilePath(), "/tmp/logKorvath.log");  // path is a plain prefix
    EXPECT_EQ(logger.GetLevel(), 9);
    EXPECT_EQ(logger.GetMode(), 3);
    // The configured level 9 is the highest that still passes, and asking for one of the enabled
    // mode bits is enough.
    EXPECT_TRUE(logger.IsEnabled(9, 1));
    EXPECT_FALSE(logger.IsEnabled(10, 3));

    // Once configured, the file is not read again.
    WriteFile(ini, "[BARCODECONFIG]\nPath=/x/\nLevel=1\nMode=0\n");
    logger.LoadConfig(ini);
    EXPECT_EQ(logger.GetLevel(), 9);

    VLLogger api;
    // SetLogging also marks the logger as configured, so the LoadConfig that follows is ignored
    // and the values set here stay.
    api.SetLogging(2, 99, dir);
    api.LoadConfig(ini);
    EXPECT_EQ(api.GetLevel(), 99);
    EXPECT_EQ(api.GetMode(), 2);
    EXPECT_EQ(api.GetLogDirectory(), dir);
    EXPECT_EQ(api.GetLogFilePath(), dir + "Korvath.log");
}

TEST(VLLogger, WritesPrefixedLinesFilteredByLevelAndMode) {
    std::string dir = TempDir("lines");
    VLLogger logger;
    // With level 5, the message at 5 is written and the one at 6 is dropped, which leaves three
    // lines with the two function messages.
    logger.SetLogging(2, 5, dir);
    logger.Log(5, "value %d", 17);
    logger.Log(6, "too detailed");
    logger.LogFuncStart(1, "DecodeFile");
    logger.LogFuncEnd(1, "DecodeFile", 42);

    std::vector<std::string> lines = ReadLines(dir + "Korvath.log");
    ASSERT_EQ(lines.size(), 3u);
    const char* bodies[] = {"value 17", "FuncStart DecodeFile", "FuncEnd DecodeFile, duration 42"};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string body;
        ASSERT_TRUE(SplitLogLine(lines[i], body)) << lines[i];
        EXPECT_EQ(body, bodies[i]);
    }
    std::ostringstream tid;
    // The id is padded on the left to six places, so 1234 appears as "[TID:  1234]".
    tid << "[TID:" << std::string(6 - std::to_string(GetCurrentThreadId()).size(), ' ') << GetCurrentThreadId()
        << "]";
    EXPECT_EQ(lines[0].substr(0, tid.str().size()), tid.str());

    // Debug-file mode alone writes no lines; an unopenable file drops the line quietly.
    logger.SetMode(1);
    logger.Log(1, "hidden");
    logger.SetMode(2);
    // Writing a line does not create missing directories.
    logger.SetLogDirectory(dir + "no/such/dir/");
    logger.Log(1, "lost");
    EXPECT_EQ(ReadLines(dir + "Korvath.log").size(), 3u);
}

TEST(VLLogger, ConcurrentLinesStayWhole) {
    std::string dir = TempDir("threads");
    VLLogger logger;
    logger.SetLogging(2, 9, dir);
    const int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kLines; ++i) logger.Log(9, "thread %d line %d end", t, i);
        });
    for (auto& th : threads) th.join();

    std::vector<std::string> lines = ReadLines(dir + "Korvath.log");
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // Holding pairs in a set makes repeats collapse, so 800 lines with 800 distinct pairs mean
    // that none was lost or written twice.
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : lines) {
        std::string body;
        int t = -1, i = -1, used = 0;
        ASSERT_TRUE(SplitLogLine(line, body)) << line;
        // %n stores how many characters were read and is not part of the returned count of 2.
        // Comparing it with the body length shows that nothing follows "end", as it would if two
        // lines had run together.
        ASSERT_EQ(sscanf(body.c_str(), "thread %d line %d end%n", &t, &i, &used), 2) << line;
        EXPECT_EQ(static_cast<size_t>(used), body.size()) << line;
        seen.insert({t, i});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST(VLLogger, DebugDirectoryStackAndFiles) {
    std::string dir = TempDir("debug");
    VLLogger logger;
    Payload payload;

    // Lines only: neither pushes nor saves.
    logger.SetLogging(2, 9, dir);
    logger.EnterLogDir("ignored");
    logger.SaveDebugFile(RecordingWriter, &payload, "x.png", 1);
    EXPECT_TRUE(payload.paths.empty());

    // Debug files only: pushes silently.
    logger.SetMode(1);
    logger.ExitLogDir();  // empty stack: nothing
    logger.EnterLogDir("a");
    logger.EnterLogDir("b");
    // Level 9 equals the limit and is saved; level 10 on the next line is not, so one path is
    // recorded.
    logger.SaveDebugFile(RecordingWriter, &payload, "x.png", 9);
    logger.SaveDebugFile(RecordingWriter, &payload, "too_deep.png", 10);
    ASSERT_EQ(payload.paths.size(), 1u);
    // The names pushed by EnterLogDir are joined in order between the log directory and the file
    // name.
    EXPECT_EQ(payload.paths[0], dir + "a/b/x.png");
    EXPECT_TRUE(IsDirectory(dir + "a/b"));
    EXPECT_FALSE(IsDirectory(dir + "ignored"));
    EXPECT_TRUE(ReadLines(dir + "Korvath.log").empty());

    // Both bits: directory changes are logged at level 9.
    logger.SetMode(3);
    logger.ExitLogDir();
    logger.SaveDebugFile(RecordingWriter, &payload, "y.png", 9);
    EXPECT_EQ(payload.paths.back(), dir + "a/y.png");
    logger.EnterLogDir("c");
    std::vector<std::string> lines = ReadLines(dir + "Korvath.log");
    // One line for leaving b and one for entering c; saving y.png in between logs nothing.
    ASSERT_EQ(lines.size(), 2u);
    // The word "exist" is what the logger writes, so the search text has to match it.
    EXPECT_NE(lines[0].find("]exist logDir b"), std::string::npos);
    EXPECT_NE(lines[1].find("]enter logDir c"), std::string::npos);
    // These two calls pop c and then a, so z.png goes directly into the log directory.
    logger.ExitLogDir();
    logger.ExitLogDir();
    logger.SaveDebugFile(RecordingWriter, &payload, "z.png", 9);
    EXPECT_EQ(payload.paths.back(), dir + "z.png");
}

TEST(VLLogger, DebugDirectoryStackIsPerThread) {
    std::string dir = TempDir("perthread");
    VLLogger logger;
    logger.SetLogging(1, 9, dir);
    logger.EnterLogDir("main");
    Payload other;
    // The worker runs while "main" is still on this thread's stack. Its path must hold just
    // "worker", and its push must not show up in the path saved here afterwards. Joining at once
    // means that the payload needs no lock.
    std::thread([&] {
        logger.EnterLogDir("worker");
        logger.SaveDebugFile(RecordingWriter, &other, "w.png", 9);
        logger.ExitLogDir();
    }).join();
    Payload mine;
    logger.SaveDebugFile(RecordingWriter, &mine, "m.png", 9);
    logger.ExitLogDir();
    ASSERT_EQ(other.paths.size(), 1u);
    ASSERT_EQ(mine.paths.size(), 1u);
    EXPECT_EQ(other.paths[0], dir + "worker/w.png");
    EXPECT_EQ(mine.paths[0], dir + "main/m.png");
}

TEST(VLLogger, GlobalSaveDebugImageFormatsName) {
    std::string dir = TempDir("global");
    VLLogger& logger = VLLogger::GetInstance();
    Payload payload;
    SaveDebugImage(RecordingWriter, &payload, 9, "srcImg%d.png", 3);  // disabled by default
    EXPECT_TRUE(payload.paths.empty());

    logger.SetLogging(1, 99, dir);
    EXPECT_TRUE(IsLogEnabled(99, 1));
    EXPECT_FALSE(IsLogEnabled(99, 2));
    SaveDebugImage(RecordingWriter, &payload, 9, "srcImg%d.png", 3);
    SaveDebugImage(RecordingWriter, &payload, 9, "%s", std::string(400, 'n').c_str());
    // Switched off before the assertions, because a failed ASSERT leaves the test and would keep
    // the shared logger on for later ones.
    logger.SetLogging(0, 0, "");

    ASSERT_EQ(payload.paths.size(), 2u);
    EXPECT_EQ(payload.paths[0], dir + "srcImg3.png");
    EXPECT_EQ(payload.paths[1], dir + std::string(255, 'n'));  // names are cut to 255 bytes
}

TEST(VLLogger, ScopeTickOnlyWhileScopesAreLogged) {
    std::string dir = TempDir("scope");
    VLLogger& logger = VLLogger::GetInstance();
    EXPECT_EQ(GetLogScopeTick(), 0);
    logger.SetLogging(2, 1, dir);
    { VLLogScope scope("Work"); }
    // The scope object logs its end when its block closes, so logging may be switched off only
    // after that block.
    logger.SetLogging(0, 0, "");
    std::vector<std::string> lines = ReadLines(dir + "Korvath.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("]FuncStart Work"), std::string::npos);
    std::string body;
    int duration = -1;
    ASSERT_TRUE(SplitLogLine(lines[1], body)) << lines[1];
    ASSERT_EQ(sscanf(body.c_str(), "FuncEnd Work, duration %d", &duration), 1) << body;
    // The scope does no work, so zero is a valid duration; the start value -1 would fail here.
    EXPECT_GE(duration, 0);
}
