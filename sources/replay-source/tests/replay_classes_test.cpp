// A C host (examples/scan_page.c) and the Python binding recorded through
// the recorder, and each recording replayed through the C++ classes, which
// the C interface (and so the binding) stands on: the same page, byte for
// byte, and nothing the recording cannot answer. This test runs from the product folder, where the library loads
// our Linux manager and the manager finds the replay source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Korvane.h"
#include "host_window.h"
#include "scratch_folder.h"
#include "scoped_env.h"
#include "test_host.h"
#include "tool_process.h"

namespace {

// A 75 dpi gray page scanned by the host into `page` (the pixels last),
// with the recorder between it and our manager.
testhost::ToolCall CHost(const std::string& page) {
    testhost::ToolCall host;
    host.program = KORVANE_DIST "/scan_page_c";
    host.args = {"Korvane Virtual Scanner", "75", "gray", page};
    return host;
}

#if defined(KORVANE_REPLAY_WITH_PYTHON)
testhost::ToolCall PythonHost(const std::string& page) {
    testhost::ToolCall host;
    host.program = "/usr/bin/python3";
    host.args = {"-B", "-c",
                 "import sys; sys.path.insert(0, sys.argv[1]); import korvane\n"
                 "with korvane.Manager() as twain, twain.open('Korvane Virtual Scanner') as source:\n"
                 "    source.pixel_type = korvane.PIXEL_GRAY\n"
                 "    source.resolution = 75\n"
                 "    data = b''.join(strip.data for page in source.pages() for strip in page.strips())\n"
                 "open(sys.argv[2], 'wb').write(data)\n",
                 KORVANE_PYTHON_BINDING, page};
    // The interpreter's folder holds no manager: the recorder is told ours,
    // and ours where the sources are.
    host.environment = {{"KORVANE_LIBRARY", KORVANE_LIBRARY},
                        {"KORVANE_RECORD_DSM", KORVANE_DIST "/twain_32.dll"},
                        {"KORVANE_TWAIN_PATH", KORVANE_DIST "/twain_32"}};
    return host;
}
#endif

class ReplayThroughTheClasses : public ::testing::TestWithParam<testhost::ToolCall (*)(const std::string&)> {};

TEST_P(ReplayThroughTheClasses, ARecordedHostsPageComesBackTheSame) {
    testhost::ScratchFolder folder;
    const std::string session = folder.File("host.korvane-session");
    testhost::ToolCall host = GetParam()(folder.File("page"));
    host.environment.insert(host.environment.end(), {{"KORVANE_WIN32_DLL_PATH", KORVANE_DIST "/recorder"},
                                                     {"KORVANE_RECORD_FILE", session},
                                                     {"KORVANE_TWAIN_SELECT", ""}});
    const testhost::ToolRun recorded = testhost::RunTool(host);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    const std::string page = testhost::ReadText(folder.File("page"));
    ASSERT_GE(page.size(), 620u * 877u);

    testhost::ScopedEnv env;
    env.Set("KORVANE_REPLAY_FILE", session);
    env.Set("KORVANE_REPLAY_REPORT", folder.File("report.txt"));
    env.Set("KORVANE_VS_PAPER", "blank");  // were the scanner to answer, the page would differ
    testhost::HostWindow window("Korvane Replay");
    std::string pixels;
    {
        CMemBufDSManager twain(window.hwnd());
        ASSERT_TRUE(twain.OpenDS("Korvane Virtual Scanner"));
        ASSERT_TRUE(twain.SetImageXRes(FloatToFIX32(75)));
        ASSERT_TRUE(twain.SetImageYRes(FloatToFIX32(75)));
        ASSERT_TRUE(twain.SetImagePixelType(TWPT_GRAY));
        ASSERT_TRUE(twain.StartTransfer(FALSE));
        {
            testhost::PumpWatchdog watchdog;
            ASSERT_TRUE(twain.WaitTillDSReady());
            ASSERT_FALSE(watchdog.fired());
        }
        TW_IMAGEINFO info{};
        ASSERT_TRUE(twain.GetImageInfo(info));
        EXPECT_EQ(info.ImageWidth, 620);
        ASSERT_TRUE(twain.StartImage());
        while (TW_IMAGEMEMXFER* strip = twain.FetchData()) {
            pixels.append(static_cast<const char*>(strip->Memory.TheMem), strip->BytesWritten);
        }
        EXPECT_EQ(twain.GetTWStatus(), TWRC_XFERDONE);
        EXPECT_TRUE(twain.EndImage());
        EXPECT_TRUE(twain.EndTransfer());
        EXPECT_TRUE(twain.CloseDS());
    }
    testhost::PumpPending();
    ASSERT_EQ(pixels.size(), 620u * 877u);
    EXPECT_TRUE(page.compare(page.size() - pixels.size(), pixels.size(), pixels) == 0) << "the page differs";
    EXPECT_EQ(testhost::ReadText(folder.File("report.txt")), "replaying " + session + "\n") << "no divergence";
}

INSTANTIATE_TEST_SUITE_P(CHost, ReplayThroughTheClasses, ::testing::Values(&CHost));
#if defined(KORVANE_REPLAY_WITH_PYTHON)
INSTANTIATE_TEST_SUITE_P(Python, ReplayThroughTheClasses, ::testing::Values(&PythonHost));
#endif

}  // namespace
