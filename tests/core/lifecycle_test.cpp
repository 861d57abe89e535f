// Engine start and end on the headless platform: the order of the steps as
// the log shows it, failures and what they undo, repeated and mismatched calls.
#include <gtest/gtest.h>

#include <thread>

#include "QvLib.h"
#include "core/call_lock.h"
#include "core/lifecycle.h"
#include "core/test_reset.h"
#include "core/window.h"
#include "engine_fixture.h"
#include "graphics/draw_calls.h"
#include "input/input.h"
#include "platform/headless/headless.h"
#include "render/display.h"
#include "test_support.h"

namespace {

class Lifecycle : public qvtest::HeadlessEngineTest {};

// Counts calls into the fatal hook. It is set back to 0 before each case that installs the hook.
int g_fatalCalls = 0;
void RecordFatal() { ++g_fatalCalls; }

// The whole log of a headless start and end in window mode. The virtual clock
// moves only when the engine sleeps: 100 ms measuring the cycle counter and
// 200 ms of pumping after the window appears.
const char kStartAndEndLog[] =
    "0:システムの情報を出力します\r\n"
    "0:\tＱＶライブラリ Ver0.1.0\r\n"
    "0:\tＯＳ  Headless 1.0 ( Build 1 virtual )\r\n"
    "0:\tＭＭＸ命令を使用します\r\n"
    "0:\tＳＳＥ命令が使用可能です\r\n"
    "0:\tＳＳＥ２命令が使用可能です\r\n"
    "0:\tＣＰＵベンダ：HeadlessCPU \r\n"
    "0:\tＣＰＵ名：Virtual Processor\r\n"
    "100:\tＣＰＵ動作速度：大体3.00GHz\r\n"
    "100:ＣＯＭの初期化... 成功しました\r\n"
    "100:メモリ総量:8192.00MB  空きメモリ領域:4096.00MB \r\n"
    "100:タイマーの精度を検査します\r\n"
    "100:精度結果 更新回数 マルチメディアタイマー：0  パフォーマンスカウンター：60\r\n"
    "100:パフォーマンスカウンターを使用します タイマー分解能 : 1000.000000 KHz \r\n"
    "100:ソフトの二重起動検査... 二重起動はされていませんでした\r\n"
    "100:ウインドウクラスを登録します... 登録に成功しました\r\n"
    "100:ウインドウモード起動用のウインドウを作成します\r\n"
    "100:ウインドウの作成に成功しました\r\n"
    "100:ＩＭＥを無効にしました\r\n"
    "300:DirectInput関係初期化処理\r\n"
    "300:\tDirectInput7 の取得中... 成功\r\n"
    "300:\t\t引き続き初期化処理... 初期化成功\r\n"
    "300:\tジョイパッドの初期化... \r\n"
    "300:\tジョイパッドの初期化は正常に終了しました\r\n"
    "300:\tマウスデバイスの初期化... 初期化成功\r\n"
    "300:\tキーボードデバイスの初期化... 初期化成功\r\n"
    "300:DirectInput 関連の初期化は正常に終了しました\r\n"
    "300:DirectSound の初期化を行います\r\n"
    "300:DirectSound インターフェースの取得を行います....  成功\r\n"
    "300:引き続きインターフェースの初期化処理...  成功\r\n"
    "300:\tDirectSound デバイスを列挙します\r\n"
    "300:\t\tモジュール名:       headless  ドライバ記述:Headless audio \r\n"
    "300:\t\t最大サンプリングレート:100.00KHz 最小サンプリングレート:0.10KHz "
    "総サウンドメモリ領域:0.00KB 空きサウンドメモリ領域:0.00KB \r\n"
    "300:\t\t利用可能サンプリング精度\r\n"
    "300:\t\t プライマリ １６bit = OK  ８bit = OK  セカンダリ １６bit = OK  ８bit = OK \r\n"
    "300:\t\t利用可能チャンネル\r\n"
    "300:\t\t プライマリ MONO = OK  STEREO = OK  セカンダリ MONO = OK  STEREO = OK \r\n"
    "300:DirectSound の初期化は正常に終了しました\r\n"
    "300:ソフトウエアレンダリングモードに変更します\r\n"
    "300:DirectDraw 関連の初期化を行います\r\n"
    "300:\t画面モード変更処理を開始します\r\n"
    "300:\t\t画面モードの変更処理を開始します 640 x 480  16 bit ウインドウモードにします\r\n"
    "300:\t\t画面モードの変更は正常に終了しました \r\n"
    "300:\t\tColorBitDepth:16\r\n"
    "300:\t\tPixelByte:2\r\n"
    "300:\t\tRW:5  GW:6  BW:5  AW:0\r\n"
    "300:\t\tRL:11  GL:5  BL:0  AL:0\r\n"
    "300:\t\tRM:0000f800  GM:000007e0  BM:0000001f  AM:00000000\r\n"
    "300:\t\tNM:00000000\r\n"
    "300:\t\t出力画面用の DirectDrawSurface を作成します\r\n"
    "300:\t\t\t各スクリーンメモリの配置位置\r\n"
    "300:\t\t\t\tPrimaryBuffer : SYSTEMMEMORY( MEMIMG ) BaskBuffer : SYSTEMMEMORY( MEMIMG ) \r\n"
    "300:\t\t出力画面用の DirectDrawSurface の作成は正常に終了しました\r\n"
    "300:\t\tスキャンラインの数:480\r\n"
    "383:\t\t１フレーム当たりの時間は 17 msecです\r\n"
    "383:\t\t\tTri00:17 msec\r\n"
    "383:\t\t\tTri01:17 msec\r\n"
    "383:\t\t\tTri02:16 msec\r\n"
    "383:\t\t\tTri03:17 msec\r\n"
    "383:\t画面モード変更処理は正常に終了しました\r\n"
    "383:DirectDraw 関連の初期化は正常に終了しました\r\n"
    "383:グラフィック管理系の初期化を行います\r\n"
    "383:３Ｄグラフィック描画機能は使用しません\r\n"
    "383:グラフィック管理系の初期化は正常に終了しました\r\n"
    "383:フォントの初期化を行います\r\n"
    "383:フォントの初期化は正常に終了しました\r\n"
    "383:文字コードバッファの初期化を行います... 完了しました\r\n"
    "383:フォントの初期化を行います\r\n"
    "383:フォントの初期化は正常に終了しました\r\n"
    "383:グラフィック管理系の終了処理は正常に終了しました\r\n"
    "383:DirectDraw 関連の終了処理をおこないます\r\n"
    "383:\tメインサーフェスを破棄をします... 完了しました\r\n"
    "383:\t画面モードを元に戻す処理は正常に終了しました\r\n"
    "383:DirectDraw 関連の終了処理は正常に終了しました\r\n"
    "383:DirectInput 関連の終了処理... 完了\r\n"
    "383:DirectSound の終了処理は正常に終了しました\r\n"
    "383:ウインドウを閉じようとしています\r\n"
    "383:ウインドウが破棄されようとしています\r\n"
    "383:ソフトを終了する準備が整いました\r\n"
    "383:ＣＯＭを終了... 完了\r\n"
    "383:\r\n"
    "383:Alloc memory dump\r\n"
    "383:\tTotal size:0(0.000kb)  Alloc num:0\r\n"
    "383:\r\n";

TEST_F(Lifecycle, StartAndEndWriteTheirStepsInOrder) {
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_TRUE(qv::IsEngineInitialised());
    // The initialising flag must already be cleared once a start has succeeded.
    EXPECT_FALSE(qv::Engine().initialising);
    EXPECT_TRUE(qv::headless::WindowExists());
    EXPECT_EQ(EndEngine(), 0);
    EXPECT_FALSE(qv::headless::WindowExists());
    // Compares the whole log byte for byte, timestamps included. Any added, dropped or reordered
    // step, or any change in how long the engine sleeps on the virtual clock, fails this test.
    EXPECT_EQ(Log(), kStartAndEndLog);
}

TEST_F(Lifecycle, WindowIsCentredAtScreenSizeTimesScale) {
    ChangeWindowMode(1);
    // At scale 1.5, the 640 x 480 screen becomes a 960 x 720 window. On the 1920 x 1080 desktop
    // the checks expect, it lands at (480, 180).
    SetWindowScale(1.5);
    SetWindowTitle("Vorlindo");
    ASSERT_EQ(InitEngine(), 0);
    qv::WindowDesc d = qv::headless::LastWindowDesc();
    EXPECT_EQ(d.width, 960);
    EXPECT_EQ(d.height, 720);
    EXPECT_EQ(d.x, (1920 - 960) / 2);
    EXPECT_EQ(d.y, (1080 - 720) / 2);
    EXPECT_FALSE(d.fullScreen);
    EXPECT_EQ(qv::headless::WindowTitle(), "Vorlindo");
}

TEST_F(Lifecycle, SecondStartReturnsZeroAndLogsNothing) {
    ASSERT_EQ(InitEngine(), 0);
    const std::string before = Log();
    EXPECT_EQ(InitEngine(), 0);
    EXPECT_EQ(Log(), before);
}

TEST_F(Lifecycle, EndBeforeStartOrTwiceDoesNothing) {
    // An end with no start behind it must not even create the log file.
    EXPECT_EQ(EndEngine(), 0);
    EXPECT_FALSE(qvtest::FileExists("Log.txt"));
    ASSERT_EQ(InitEngine(), 0);
    ASSERT_EQ(EndEngine(), 0);
    const std::string afterFirst = Log();
    // A second end returns 0, adds no line and does not set the call lock up again.
    EXPECT_EQ(EndEngine(), 0);
    EXPECT_EQ(Log(), afterFirst);
    EXPECT_FALSE(qv::IsEngineCallLockSetUp());
}

TEST_F(Lifecycle, PumpReportsTheEndAfterEngineEndAndKeepsDoingSo) {
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(PumpMessages(), 0);
    EndEngine();
    // Once the engine has ended, every pump returns -1, not just the first.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PumpMessages(), -1);
}

TEST_F(Lifecycle, DrawTargetIsTheFrontScreenAfterStart) {
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(qv::GetDrawTarget(), qv::kFrontScreen);
    // -2 selects the back buffer, and the call returns 0.
    EXPECT_EQ(SetTargetScreen(-2), 0);
    EXPECT_EQ(qv::GetDrawTarget(), qv::kBackBuffer);
}

TEST_F(Lifecycle, StartsAgainAfterEnd) {
    // Two full start and end rounds must bring the allocation count back to where it began, so a
    // block leaked by either round fails the test.
    const int blocks = GetAllocationCount();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(InitEngine(), 0);
        EXPECT_TRUE(qv::IsEngineCallLockSetUp());
        ASSERT_EQ(EndEngine(), 0);
        EXPECT_FALSE(qv::IsEngineCallLockSetUp());
    }
    EXPECT_EQ(GetAllocationCount(), blocks);
}

// Counts non-overlapping matches, because each search resumes after the previous match: "aa"
// occurs twice in "aaaa", not three times.
size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The window the user closed is gone before engine end runs; the end must
// still give up the instance lock, or the next start finds "another" instance.
TEST_F(Lifecycle, StartsAgainAfterTheUserClosedTheWindow) {
    ASSERT_EQ(InitEngine(), 0);
    // The close is due at frame 0, so the first pump already reports the end and the window is
    // gone before EndEngine runs.
    ASSERT_TRUE(qv::headless::LoadEventScript("0 close\n", nullptr));
    ASSERT_EQ(PumpMessages(), -1);
    ASSERT_FALSE(qv::headless::WindowExists());
    ASSERT_EQ(EndEngine(), 0);

    // The second start returning 0 shows that the instance check no longer saw a running instance.
    EXPECT_EQ(InitEngine(), 0);
    EXPECT_NE(Log().find("ソフトの二重起動検査... 二重起動はされていませんでした\r\n"), std::string::npos);
}

TEST_F(Lifecycle, EndEndsInputThatAQueryStarted) {
    SetNoInputMode(1);
    ASSERT_EQ(InitEngine(), 0);
    // With no-input mode set, this query starts input after engine start; end must still shut it
    // down, and log that exactly once.
    IsKeyDown(0x2C);
    ASSERT_TRUE(qv::IsInputInitialised());
    ASSERT_EQ(EndEngine(), 0);
    EXPECT_FALSE(qv::IsInputInitialised());
    EXPECT_EQ(CountOf(Log(), "DirectInput 関連の終了処理... 完了\r\n"), 1u);
}

// A second thread's end that queued on the call lock while the first end ran
// finds the engine ended when its turn comes, and ends nothing twice.
TEST_F(Lifecycle, EndQueuedBehindAnotherEndDoesNothing) {
    ASSERT_EQ(InitEngine(), 0);
    // This thread takes the lock first, so the other thread's end queues behind it. This thread's
    // own end then runs with the lock held recursively, while the other thread waits.
    LockEngineCalls();
    std::thread other([] { EndEngine(); });
    while (qv::EngineCallLockWaiters() == 0) std::this_thread::yield();
    EXPECT_EQ(EndEngine(), 0);
    // Releasing lets the queued end run. It must find the engine ended and write no second
    // allocation dump.
    UnlockEngineCalls();
    other.join();
    EXPECT_EQ(CountOf(Log(), "Alloc memory dump"), 1u);
    EXPECT_FALSE(qv::IsEngineCallLockSetUp());
}

// A start that fails undoes what it started and leaves the call lock free:
// another thread must be able to take it at once.
void ExpectLockFree() {
    bool taken = false;
    std::thread other([&] {
        LockEngineCalls();
        taken = true;
        UnlockEngineCalls();
    });
    // A join that never returns here means the lock was left held: the other thread stays blocked,
    // and the test hangs rather than fails.
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(qv::EngineCallLockHeldByMe());
}

TEST_F(Lifecycle, FailedWindowCreationTearsDownAndFreesTheLock) {
    // Window creation fails after COM has started, so the log must show COM being ended straight
    // after the failure line.
    qv::headless::SetWindowCreationFails(true);
    EXPECT_EQ(InitEngine(), -1);
    EXPECT_FALSE(qv::IsEngineInitialised());
    EXPECT_FALSE(qv::Engine().initialising);
    EXPECT_FALSE(qv::Engine().comStarted);
    // Timestamps are masked to "T", so the checks match the lines whatever the virtual clock read.
    const std::string log = qvtest::MaskTimeStamps(Log());
    EXPECT_NE(log.find("T:ウインドウの作成に失敗しました\r\nT:ＣＯＭを終了... 完了\r\n"), std::string::npos);
    // The allocation dump must report zero blocks, so everything allocated before the failure was
    // freed.
    EXPECT_NE(log.find("Alloc num:0"), std::string::npos);
    ExpectLockFree();
    // The failure did not poison the next start.
    qv::headless::SetWindowCreationFails(false);
    EXPECT_EQ(InitEngine(), 0);
}

TEST_F(Lifecycle, StartFailsWhenTheDisplayCannotBeReached) {
    // Without a display, start fails at registering the window class.
    qv::headless::SetDisplayAvailable(false);
    EXPECT_EQ(InitEngine(), -1);
    EXPECT_NE(Log().find("ウインドウクラスを登録します... ウインドウクラスの登録に失敗しました\r\n"), std::string::npos);
    ExpectLockFree();
}

TEST_F(Lifecycle, SecondInstanceIsRefusedUnlessAllowed) {
    // By default, a running instance makes start fail. Once a double start is allowed, the same
    // situation logs that it continues and returns 0.
    qv::headless::SetOtherInstanceRunning(true);
    EXPECT_EQ(InitEngine(), -1);
    EXPECT_NE(Log().find("ソフトの二重起動検査... 二重起動されています、ソフトを終了します\r\n"), std::string::npos);

    SetDoubleStartAllowed(1);
    EXPECT_EQ(InitEngine(), 0);
    EXPECT_NE(Log().find("二重起動されていますが続行します\r\n"), std::string::npos);
}

TEST_F(Lifecycle, TwentyFourBitDesktopIsRefusedInWindowModeOnly) {
    // A 24-bit desktop is refused at time 0 in window mode, before COM is touched. A full-screen
    // start on the same desktop succeeds.
    qv::headless::SetDesktop(1920, 1080, 24);
    ChangeWindowMode(1);
    EXPECT_EQ(InitEngine(), -1);
    EXPECT_FALSE(qv::Engine().initialising);
    EXPECT_NE(Log().find("0:ＱＶライブラリは２４ビットカラーモードに対応していません\r\n"), std::string::npos);
    EXPECT_EQ(Log().find("ＣＯＭ"), std::string::npos);  // nothing else was started
    ExpectLockFree();

    ChangeWindowMode(0);
    EXPECT_EQ(InitEngine(), 0);
    EXPECT_TRUE(qv::headless::LastWindowDesc().fullScreen);
}

TEST_F(Lifecycle, NoWindowModeCreatesNoWindowAndSkipsGraphics) {
    // No-window mode creates no window, starts no graphics and logs no instance check. Pumping
    // still returns 0 until the end and -1 after it.
    SetNoWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_FALSE(qv::headless::WindowExists());
    EXPECT_FALSE(qv::Engine().graphicsStarted);
    EXPECT_EQ(Log().find("二重起動"), std::string::npos);
    EXPECT_EQ(PumpMessages(), 0);
    EndEngine();
    EXPECT_EQ(PumpMessages(), -1);
}

TEST_F(Lifecycle, HardwareFailureFallsBackToSoftwareRendering) {
    // One hardware failure and no software failure make start fall back to software rendering and
    // succeed.
    qv::headless::SetDisplayOpenFailures(1, 0);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_TRUE(qv::Engine().graphicsStarted);
    EXPECT_TRUE(qv::SoftwareRenderingInUse());
    EXPECT_NE(Log().find("ソフトウエアレンダリングモードに変更します\r\n"), std::string::npos);
}

TEST_F(Lifecycle, GraphicsThatCannotStartEvenInSoftwareAreFatal) {
    struct Case {
        const char* name;
        bool softwareRequested;
        int hardwareFailures, softwareFailures;
        bool fallbackLogged;
    };
    const Case cases[] = {
        {"both fail", false, 1, 1, true},
        {"software requested and fails", true, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh engine and an empty log, so its checks see only its own
        // lines.
        qvtest::UseFreshHeadlessEngine();
        unlink("Log.txt");
        if (c.softwareRequested) UseSoftwareRendering();
        qv::headless::SetDisplayOpenFailures(c.hardwareFailures, c.softwareFailures);
        g_fatalCalls = 0;
        // The hook takes the place of the default process end, so InitEngine returns -1 and the
        // test can check what was undone. The hook must run exactly once.
        qv::SetFatalHook(RecordFatal);
        EXPECT_EQ(InitEngine(), -1);
        EXPECT_EQ(g_fatalCalls, 1);
        EXPECT_FALSE(qv::IsEngineInitialised());
        EXPECT_EQ(Log().find("ソフトウエアレンダリングモードに変更します") != std::string::npos, c.fallbackLogged);
        EXPECT_NE(Log().find("DirectDraw の初期化に失敗しました\r\n"), std::string::npos);
        ExpectLockFree();
    }
}

TEST_F(Lifecycle, FatalByDefaultEndsTheProcessWithMinusOne) {
    // With no hook, Fatal ends the process with -1, which shows up as exit status 255. The death
    // test runs in a child process, and the parent then reads the log it wrote, which must include
    // the message and the allocation dump.
    ASSERT_EXIT(
        {
            InitEngine();
            qv::Fatal("DirectDraw の初期化に失敗しました");
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_NE(Log().find("DirectDraw の初期化に失敗しました\r\n"), std::string::npos);
    EXPECT_NE(Log().find("Alloc memory dump"), std::string::npos);
}

TEST_F(Lifecycle, EngineVersionReportsLibraryGraphicsAndSystem) {
    ASSERT_EQ(InitEngine(), 0);
    int library = 0, graphics = 0, system = -1;
    EXPECT_EQ(GetEngineVersion(&library, &graphics, &system), 0);
    EXPECT_GT(library, 0);
    EXPECT_EQ(graphics, 0x70000);
    EXPECT_EQ(system, 0);  // not a platform of the version table
}

// Family, major, minor and service text select a code and a name. A service letter changes only
// the name, as with 95 OSR2 and 98 SE. Combinations outside the table give 0 and "Windows", and a
// non-Windows family gives 0 and the OS's own name.
TEST(SystemVersionCode, FollowsTheVersionTable) {
    struct Case {
        qv::OsVersion::Family family;
        int major, minor;
        const char* service;
        int code;
        const char* name;
    };
    const Case cases[] = {
        {qv::OsVersion::kWin16, 3, 10, "", 0, "Windows3.1"},
        {qv::OsVersion::kWin95, 4, 0, "", 1, "Windows95"},
        {qv::OsVersion::kWin95, 4, 0, "C", 1, "Windows95OSR2"},
        {qv::OsVersion::kWin95, 4, 10, "", 2, "Windows98"},
        {qv::OsVersion::kWin95, 4, 10, "A", 2, "Windows98SE"},
        {qv::OsVersion::kWin95, 4, 90, "", 3, "WindowsMe"},
        {qv::OsVersion::kWinNT, 3, 51, "", 260, "WindowsNT 3.51"},
        {qv::OsVersion::kWinNT, 4, 0, "", 261, "Windows4.0"},
        {qv::OsVersion::kWinNT, 5, 0, "", 262, "Windows2000"},
        {qv::OsVersion::kWinNT, 5, 1, "Service Pack 2", 263, "WindowsXP"},
        {qv::OsVersion::kWinNT, 6, 0, "", 264, "WindowsVista"},
        {qv::OsVersion::kWinNT, 5, 2, "", 0, "Windows"},
        {qv::OsVersion::kWin95, 4, 50, "", 0, "Windows"},
        {qv::OsVersion::kOther, 6, 1, "", 0, "Linux 6.1.0"},
    };
    for (const Case& c : cases) {
        qv::OsVersion os{};
        // Every case gets the same OS name, which only the kOther case expects back.
        std::snprintf(os.name, sizeof os.name, "Linux 6.1.0");
        std::snprintf(os.service, sizeof os.service, "%s", c.service);
        os.family = c.family;
        os.major = c.major;
        os.minor = c.minor;
        char name[64];
        EXPECT_EQ(qv::SystemVersionCode(os, name, sizeof name), c.code) << c.name;
        EXPECT_STREQ(name, c.name);
    }
}

}  // namespace
