// Saves made through RomFile, played on the mGBA emulator core in the test
// cartridge (Cartridge.h): the settings arrive in the game, and a save that
// is cut short, fails, or loses power at any point leaves a cartridge that
// still plays to its end, each setting old or new.
//
// Saves are cut and made to fail by running save_settings, which saves
// through RomFile as the window does, under strace: its injections kill the
// program at the K-th write or sync, or make that call fail. Its trace of
// every write and sync also gives the order the disk saw them in.

#include "Cartridge.h"
#include "Emulator.h"
#include "RomFile.h"
#include "Settings.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using cartridge::Bytes;

namespace {

// The game as it comes: level 0, its own numbers, lives that run out.
const Settings kPristineSettings{0, 3, 4, 5, false};

Play expectedPlay(const Settings& s)
{
    // Lives that never run out leave the counter as it was; its round count wraps to 0.
    return {true, s.level, s.lives, s.energyFirstLife, s.energyLaterLives,
            static_cast<std::uint8_t>(s.infiniteLives ? s.lives : 0),
            static_cast<std::uint8_t>(s.infiniteLives ? 0 : s.lives)};
}

// The game ran to its end, and each of the five settings is the old or the new one.
testing::AssertionResult playsWithEachSettingOldOrNew(const Play& played, const Settings& old,
                                                      const Settings& now)
{
    for (unsigned mix = 0; mix < 32; ++mix) {
        auto pick = [&](int bit, auto field) { return (mix >> bit & 1) ? now.*field : old.*field; };
        const Settings mixed{pick(0, &Settings::level), pick(1, &Settings::lives),
                             pick(2, &Settings::energyFirstLife), pick(3, &Settings::energyLaterLives),
                             pick(4, &Settings::infiniteLives)};
        if (played == expectedPlay(mixed))
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the game " << describe(played);
}

Bytes saveInProcess(const Bytes& image, const Settings& settings)
{
    testimage::TempDir dir;
    const fs::path path = dir / "game.gb";
    testimage::write(path, image);
    const auto error = saveSettings(path, settings);
    EXPECT_FALSE(error) << error->message;
    return testimage::read(path);
}

// ---------------------------------------------------------------- strace

// One write or sync of the image, as strace saw it.
struct Call {
    enum Kind { Write, Sync } kind;
    std::int64_t offset = 0;  // for a write
    std::uint8_t byte = 0;
    bool done = false;  // returned success: one byte written, or synced
};

struct StracedSave {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    std::string message;  // what the program wrote on stderr
    std::vector<Call> calls;
    Bytes image;  // the file afterwards
};

std::vector<Call> parseTrace(const fs::path& path)
{
    static const std::regex writeLine(R"re(^pwrite64\(\d+, "\\x([0-9a-f]{2})", 1, (\d+)\)(?: += (-?\d+))?)re");
    static const std::regex syncLine(R"re(^f(?:data)?sync\(\d+\)(?: += (-?\d+))?)re");
    std::vector<Call> calls;
    std::ifstream in(path);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, writeLine))
            calls.push_back({Call::Write, std::stoll(m[2]), static_cast<std::uint8_t>(std::stoi(m[1], nullptr, 16)),
                             m[3].matched && m[3] == "1"});
        else if (std::regex_search(line, m, syncLine))
            calls.push_back({Call::Sync, 0, 0, m[1].matched && m[1] == "0"});
    }
    return calls;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// Runs save_settings on a copy of the image under strace, with the given injections.
StracedSave saveUnderStrace(const Bytes& image, const Settings& s, const std::vector<std::string>& injections = {})
{
    testimage::TempDir dir;
    const fs::path path = dir / "game.gb";
    testimage::write(path, image);

    std::vector<std::string> args{STRACE_PROGRAM, "-o", (dir / "trace").string(), "-qq", "-xx", "-e", "signal=none",
                                  "-e", "trace=pwrite64,fsync,fdatasync"};
    for (const std::string& injection : injections)
        args.insert(args.end(), {"-e", "inject=" + injection});
    args.insert(args.end(), {SAVE_SETTINGS_PROGRAM, path.string(), std::to_string(s.level), std::to_string(s.lives),
                             std::to_string(s.energyFirstLife), std::to_string(s.energyLaterLives),
                             s.infiniteLives ? "yes" : "no"});

    const pid_t child = fork();
    if (child == 0) {
        const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, STDERR_FILENO) < 0)
            _exit(126);
        // LeakSanitizer cannot work in a process that strace already traces.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    StracedSave result;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.message = readText(dir / "stderr");
    result.calls = parseTrace(dir / "trace");
    result.image = testimage::read(path);
    return result;
}

int writesDone(const std::vector<Call>& calls)
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.kind == Call::Write && c.done; }));
}

// The image with the writes strace saw applied: it must be the file itself,
// or some write went past the trace (and past the crash model below).
Bytes replay(Bytes image, const std::vector<Call>& calls)
{
    for (const Call& call : calls)
        if (call.kind == Call::Write && call.done)
            image.at(static_cast<std::size_t>(call.offset)) = call.byte;
    return image;
}

// Every image a power loss at any point of the save can leave: what was
// synced is on the disk; each write since the last good sync may or may not be.
std::set<Bytes> imagesAfterPowerLoss(const Bytes& before, const std::vector<Call>& calls)
{
    std::set<Bytes> images;
    Bytes durable = before;
    std::vector<Call> pending;
    auto addEverySubsetOfPending = [&] {
        for (unsigned subset = 0; subset < (1u << pending.size()); ++subset) {
            Bytes image = durable;
            for (std::size_t i = 0; i < pending.size(); ++i)
                if (subset >> i & 1)
                    image.at(static_cast<std::size_t>(pending[i].offset)) = pending[i].byte;
            images.insert(image);
        }
    };
    addEverySubsetOfPending();
    for (const Call& call : calls) {
        if (call.kind == Call::Write && call.done)
            pending.push_back(call);
        if (call.kind == Call::Sync && call.done) {
            durable = replay(durable, pending);
            pending.clear();
        }
        addEverySubsetOfPending();
    }
    return images;
}

std::string cellsText(const Bytes& image)
{
    const PatchRecord r = cartridge::cellsOf(image);
    char text[96];
    std::snprintf(text, sizeof text, "cells 3BA=%02X 38..3A=%02X %02X %02X 53D5=%d 53D0=%d 21CF=%d 696A=%02X",
                  r.hookSite, r.vectorOpcode, r.startLevel, r.vectorReturn, r.livesInGame, r.energyFirstLife,
                  r.energyLaterLives, r.livesDecrement);
    return text;
}

const Bytes kPristine = cartridge::build();
const Settings kLevel13Settings{13, 9, 99, 255, true};

const Bytes& hookedAtLevel13()
{
    static const Bytes image = saveInProcess(kPristine, kLevel13Settings);
    return image;
}

}  // namespace

TEST(Emulator, ThePristineCartridgePlaysItsOwnGame)
{
    EXPECT_EQ(play(kPristine), expectedPlay(kPristineSettings)) << describe(play(kPristine));

    // ... and the tool takes it for an unpatched MORVANE image.
    testimage::TempDir dir;
    testimage::write(dir / "game.gb", kPristine);
    RomFile rom;
    ASSERT_FALSE(rom.open(dir / "game.gb"));
    PatchRecord record;
    ASSERT_FALSE(rom.readCells(record));
    EXPECT_EQ(classifyLevelHook(record.hookSite, record.vectorOpcode), LevelHookState::Pristine);
    EXPECT_EQ(classifyLivesSwitch(record.livesDecrement), LivesSwitch::Off);
}

TEST(Emulator, SavedSettingsArriveInTheGame)
{
    const Settings rows[] = {
        {0, 0, 9, 99, false},    {8, 9, 99, 255, true},  {13, 99, 255, 0, false},
        {16, 255, 0, 9, true},   {8, 255, 255, 255, false}, {16, 0, 0, 0, true},
    };
    for (const Settings& settings : rows) {
        const Play played = play(saveInProcess(kPristine, settings));
        EXPECT_EQ(played, expectedPlay(settings)) << "level " << int(settings.level) << ": " << describe(played);
    }
}

TEST(Emulator, AHookedImageSavedAgainStartsInTheNewLevel)
{
    ASSERT_EQ(play(hookedAtLevel13()), expectedPlay(kLevel13Settings));
    const Settings again{5, 3, 4, 5, false};
    EXPECT_EQ(play(saveInProcess(hookedAtLevel13(), again)), expectedPlay(again));
}

// A power cut while saving may keep any of the writes since the last sync
// and lose the others; every such image must play. Also: once Save returns,
// nothing is left unsynced.
TEST(Emulator, APowerLossAtAnyPointOfASaveLeavesAPlayableImage)
{
    struct Case {
        const char* name;
        Bytes before;
        Settings old;
        Settings now;
    };
    const Case cases[] = {
        {"pristine to level 8", kPristine, kPristineSettings, {8, 9, 255, 0, true}},
        {"level 13 to level 16", hookedAtLevel13(), kLevel13Settings, {16, 0, 3, 7, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StracedSave save = saveUnderStrace(c.before, c.now);
        ASSERT_TRUE(save.exited && save.exitCode == 0) << save.message;
        ASSERT_EQ(save.image, replay(c.before, save.calls)) << "a write the trace did not show";
        ASSERT_EQ(play(save.image), expectedPlay(c.now));
        ASSERT_TRUE(!save.calls.empty() && save.calls.back().kind == Call::Sync && save.calls.back().done)
            << "Save returned before its last write was synced";

        const std::set<Bytes> images = imagesAfterPowerLoss(c.before, save.calls);
        for (const Bytes& image : images)
            EXPECT_TRUE(playsWithEachSettingOldOrNew(play(image), c.old, c.now)) << "with " << cellsText(image);
    }
}

TEST(Emulator, ASaveKilledAtAnyWriteOrSyncLeavesAPlayableImage)
{
    const Settings now{16, 0, 9, 99, true};
    struct Cut {
        std::string injection;
        int writesBefore;
    };
    std::vector<Cut> cuts;
    for (int k = 1; k <= 8; ++k)
        cuts.push_back({"pwrite64:signal=KILL:when=" + std::to_string(k), k - 1});
    cuts.push_back({"fsync:signal=KILL:when=1", 7});
    cuts.push_back({"fsync:signal=KILL:when=2", 8});

    struct Start {
        const char* name;
        Bytes before;
        Settings old;
    };
    for (const Start& start : {Start{"pristine", kPristine, kPristineSettings},
                               Start{"hooked at level 13", hookedAtLevel13(), kLevel13Settings}}) {
        const Bytes& before = start.before;
        const Settings& old = start.old;
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::string(start.name) + ", " + cut.injection);
            const StracedSave save = saveUnderStrace(before, now, {cut.injection});
            ASSERT_EQ(save.signal, SIGKILL) << save.message;
            EXPECT_EQ(writesDone(save.calls), cut.writesBefore);
            EXPECT_EQ(save.image, replay(before, save.calls));
            EXPECT_TRUE(playsWithEachSettingOldOrNew(play(save.image), old, now)) << "with " << cellsText(save.image);

            // The user saves again and gets what was asked for.
            EXPECT_EQ(play(saveInProcess(save.image, now)), expectedPlay(now));
        }
    }
}

TEST(Emulator, AFailedWriteOrSyncIsToldAndLeavesAPlayableImage)
{
    const Settings now{8, 99, 0, 255, true};
    struct Case {
        std::string injection;
        std::vector<std::string> told;  // in the message, after the path
        bool callWritten;               // the byte at 0x3BA that calls the start level
    };
    const Case cases[] = {
        {"pwrite64:error=EIO:when=1",
         {"at offset 0x38: Input/output error.", "Nothing was written; the image is unchanged.",
          "Check the disk and save again."},
         false},
        {"pwrite64:error=ENOSPC:when=2",
         {"at offset 0x39: No space left on device.", "The image is still playable: 1 of 8 bytes was written",
          "Check the disk and save again."},
         false},
        {"pwrite64:retval=0:when=4",
         {"at offset 0x53D5: no byte was transferred.", "still playable: 3 of 8 bytes were written"}, false},
        {"pwrite64:error=EIO:when=8",
         {"at offset 0x3BA: Input/output error.", "still playable: 7 of 8 bytes were written"}, false},
        {"fsync:error=EIO:when=1",
         {"Cannot save", "to disk: Input/output error.", "still playable: 7 of 8 bytes were written",
          "the call to the start level, was held back."},
         false},
        {"fsync:error=EIO:when=2",
         {"Cannot save", "to disk: Input/output error.", "All 8 bytes were written and the image is playable",
          "Check the disk and save again."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.injection);
        const StracedSave save = saveUnderStrace(kPristine, now, {c.injection});
        ASSERT_TRUE(save.exited && save.exitCode == 1) << save.message;
        EXPECT_NE(save.message.find("/game.gb\""), std::string::npos) << save.message;
        for (const std::string& text : c.told)
            EXPECT_NE(save.message.find(text), std::string::npos) << "missing: " << text << "\nin: " << save.message;
        EXPECT_EQ(save.image, replay(kPristine, save.calls));
        EXPECT_EQ(save.image.at(0x3BA) == 0xFF, c.callWritten);
        EXPECT_TRUE(playsWithEachSettingOldOrNew(play(save.image), kPristineSettings, now))
            << "with " << cellsText(save.image);
    }
}

TEST(Emulator, AnInterruptedWriteIsRetriedAndTheSaveCompletes)
{
    const Settings now{13, 1, 2, 3, false};
    const StracedSave save = saveUnderStrace(kPristine, now, {"pwrite64:error=EINTR:when=3"});
    ASSERT_TRUE(save.exited && save.exitCode == 0) << save.message;
    EXPECT_EQ(play(save.image), expectedPlay(now));
}
