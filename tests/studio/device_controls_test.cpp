// The training tab's device controls: the line naming the path in use, and the
// combo that moves the network between the Vulkan devices and the host path.
#include "headless_ui.hpp"
#include "studio_state.hpp"

#include "app/reply_generation.hpp"
#include "studio/training/device_controls.hpp"
#include "studio/training/device_menu.hpp"
#include "studio/training/path_choice.hpp"
#include "studio/shell/texts.hpp"
#include "studio/shell/ui_state.hpp"
#include "support/network_fixtures.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const MESSAGE = "привет";

// Drives the controls by mouse position alone. Each drawn frame records where the combo stands,
// and the helpers compute their click points from that record, so a frame must be drawn before a
// point is asked for.
class DeviceControls : public StudioTest {
protected:
    // Listed once per test. Its order is the expected order of the combo's entries, and its size
    // is the index of the host entry.
    std::vector<ComputeDevice> devices = listComputeDevices();
    ImVec2 comboMin, comboMax;
    float fontSize = 0.0f;
    bool popupOpen = false;

    // The rectangle calls describe the last item submitted, so they must directly follow the
    // controls, whose last item has to be the combo. Anything drawn in between would move the
    // click points.
    void draw() {
        drawDeviceControls(*nn, &emb);
        comboMin = ImGui::GetItemRectMin();
        comboMax = ImGui::GetItemRectMax();
        fontSize = ImGui::GetFontSize();
        popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    }
    const HeadlessUi::Body body = [this] { draw(); };

    // The first frame is there to learn the combo's rectangle; the click then lands in its middle.
    void openCombo() {
        screen.frame(body);
        screen.click(ImVec2((comboMin.x + comboMax.x) / 2.0f, (comboMin.y + comboMax.y) / 2.0f), body);
    }

    // Entry k of the open combo: the devices best first, then the host path.
    // The list opens under the combo, one row of text and spacing per entry.
    ImVec2 entryPoint(size_t k) const {
        // The middle of row k, measured from the combo's lower edge. With a font of 13, a spacing
        // of 4 and a padding of 8, entry 2 lies 8 + 2 * 17 + 6.5 = 48.5 below that edge. The 20 to
        // the right keeps the point inside the row's width.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float row = fontSize + style.ItemSpacing.y;
        return ImVec2(comboMin.x + 20.0f, comboMax.y + style.WindowPadding.y + static_cast<float>(k) * row + fontSize / 2.0f);
    }

    void choose(size_t entry) {
        openCombo();
        screen.click(entryPoint(entry), body);
    }
    size_t hostEntry() const { return devices.size(); }

    // Built on each call because the thread count belongs to the current network, which a test may
    // replace.
    std::string hostLabel() const { return texts::HOST_PATH_THREADS + std::to_string(nn->hostThreadCount()); }

    // Puts the fixture's network on the first listed device, with parameters
    // that differ from its host arrays until they are copied back.
    void startOnTheDevice() {
        // The vocabulary-sized output layer lets the same network generate replies as well as
        // train.
        adopt(freshNetwork({2048, 16, MAX_VOCAB}, true));
        ASSERT_TRUE(nn->usesVulkan());
        for (unsigned step = 1; step <= 3; ++step)
            nn->train(randomVector(2048, 1e-4, step), oneHot(MAX_VOCAB, step), 0.05);
    }
};

}  // namespace

TEST_F(DeviceControls, TheComboNamesTheHostPathWithItsThreadsOnOneLine) {
    const std::string text = screen.drawnText(body);
    // The first and the last occurrence being the same position means the label occurs once.
    EXPECT_NE(text.find(hostLabel()), std::string::npos) << text;
    EXPECT_EQ(text.find(hostLabel()), text.rfind(hostLabel())) << "named twice in\n" << text;
}

TEST_F(DeviceControls, TheComboListsEveryUsableDeviceThenTheHostPathAndMarksTheDefault) {
    openCombo();
    ASSERT_TRUE(popupOpen);
    const std::string text = screen.drawnText(body);
    // The search starts at the combo's own label and each entry is looked for after the one before
    // it, so a wrong order fails just as a missing entry does.
    size_t at = text.find(texts::PATH_COMBO);
    ASSERT_NE(at, std::string::npos) << text;
    std::vector<std::string> entries;
    for (const ComputeDevice& d : devices) entries.push_back(d.name);
    entries.push_back(hostLabel());
    for (const std::string& entry : entries) {
        at = text.find(entry, at + 1);
        EXPECT_NE(at, std::string::npos) << entry << " is missing or out of order in\n" << text;
    }
    const size_t marker = text.find(texts::DEFAULT_PATH);
    ASSERT_NE(marker, std::string::npos) << text;
    EXPECT_EQ(text.find(texts::DEFAULT_PATH, marker + 1), std::string::npos) << "two defaults in\n" << text;
}

TEST_F(DeviceControls, ARoundTripThroughTheHostPathKeepsTheParametersAndTheReply) {
    if (devices.empty()) GTEST_SKIP() << "no usable Vulkan device";
    startOnTheDevice();
    const int device = nn->currentPath();
    // The reply and the parameters are both taken before the first switch, as the reference for
    // what the two switches must preserve.
    const std::string reply = generateReply(MESSAGE, tok, emb, *model).text;
    const ParameterCopy learned = parametersOf(*nn);

    choose(hostEntry());
    EXPECT_EQ(nn->currentPath(), HOST_PATH);
    EXPECT_EQ(currentStatusLine(), texts::PATH_SWITCHED + hostLabel());
    EXPECT_TRUE(parametersOf(*nn) == learned);

    // Entry 0 is the best device, expected to be the one the network started on.
    choose(0);
    EXPECT_EQ(nn->currentPath(), device);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // allows more text after the device's name.
    EXPECT_EQ(currentStatusLine().rfind(texts::PATH_SWITCHED + devices.front().name, 0), 0u) << currentStatusLine();
    EXPECT_TRUE(parametersOf(*nn) == learned);
    EXPECT_EQ(generateReply(MESSAGE, tok, emb, *model).text, reply);
}

TEST_F(DeviceControls, TheComboOpensOnlyWhileNoRunGoesOn) {
    for (const bool training : {false, true}) {
        SCOPED_TRACE(training ? "during a run" : "no run");
        resetUi();
        ui.isTraining = training;
        openCombo();
        EXPECT_EQ(popupOpen, !training);
        if (!devices.empty()) {
            // During a run no list is open, so this click falls where entry 0 would have been and
            // must leave the network on the host path.
            screen.click(entryPoint(0), body);
            EXPECT_EQ(nn->currentPath(), training ? HOST_PATH : static_cast<int>(devices.front().index));
            // Back to the host path, because the second pass expects to find the network there
            // unmoved.
            nn->switchPath(HOST_PATH);
        }
        // The UI state lives outside the fixture, so the flag is not left set after the last pass.
        ui.isTraining = false;
    }
}

TEST_F(DeviceControls, ADeviceThatCannotComeUpLeavesTheHostPathAndSaysWhy) {
    if (devices.empty()) GTEST_SKIP() << "no usable Vulkan device";
    const std::string reply = generateReply(MESSAGE, tok, emb, *model).text;
    screen.frame(body);  // the devices are listed here, where the kernel file is
    testing::internal::CaptureStderr();
    {
        // The kernel file is missing only within this block, which covers the attempt to bring the
        // device up.
        const WithoutKernelFile noKernel;
        choose(0);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nn->currentPath(), HOST_PATH);
    const std::string status = currentStatusLine();
    EXPECT_EQ(status.rfind(texts::PATH_SWITCH_FAILED + devices.front().name, 0), 0u) << status;
    EXPECT_TRUE(status.ends_with(texts::DEVICE_DID_NOT_COME_UP)) << status;
    EXPECT_NE(err.find("Korvel/shader.comp.spv: cannot open the file"), std::string::npos) << err;
    // The same reply as before shows that the failed switch left the network's parameters usable
    // on the host path.
    EXPECT_EQ(generateReply(MESSAGE, tok, emb, *model).text, reply);
}

TEST_F(DeviceControls, EachPathShowsItsMeasuredSpeedAndTheFastestIsTheDefault) {
    screen.frame(body);
    // Made-up timings, so the outcome does not depend on the machine. The third value is the speed
    // shown: the host's 1234.5 beats the device's 40.0, so the host path is the default and the
    // network stays where it is.
    std::vector<PathSpeed> speeds = {{HOST_PATH, true, 1234.5, 0.3, 200.0}};
    if (!devices.empty()) speeds.insert(speeds.begin(), {static_cast<int>(devices.front().index), true, 40.0, 14.0, 300.0});
    adoptPathTiming(*nn, PathTiming{speeds, 0.8, false});
    EXPECT_EQ(nn->currentPath(), HOST_PATH);
    EXPECT_EQ(currentStatusLine(), "") << "the network was on the fastest path already";
    openCombo();
    const std::string text = screen.drawnText(body);
    // Label, speed and default mark are sought as one string, which ties the mark to the host
    // entry.
    EXPECT_NE(text.find(hostLabel() + " · 1234.5 шаг/с" + texts::DEFAULT_PATH), std::string::npos) << text;
    if (!devices.empty()) {
        const int device = static_cast<int>(devices.front().index);
        EXPECT_NE(text.find(computePathName(device) + " · 40.0 шаг/с"), std::string::npos)
            << text;
    }
}

TEST_F(DeviceControls, TheNetworkMovesToTheMeasuredFastestUnlessAPathWasChosenOrARunGoesOn) {
    if (devices.empty()) GTEST_SKIP() << "no usable Vulkan device";
    const int device = static_cast<int>(devices.front().index);
    // The reverse case: 900 for the device against 100 for the host, so only a run or a choice by
    // hand can keep the network on the host path.
    const PathTiming deviceFaster{{{device, true, 900.0, 1.0, 300.0}, {HOST_PATH, true, 100.0, 1.0, 200.0}}, 0.8, false};
    screen.frame(body);

    ui.isTraining = true;
    adoptPathTiming(*nn, deviceFaster);
    EXPECT_EQ(nn->currentPath(), HOST_PATH) << "moved during a run";
    ui.isTraining = false;
    // The timing adopted during the run is not passed again: it was kept, and this call acts on it
    // once the run is over.
    takeMeasuredDefault(*nn);
    EXPECT_EQ(nn->currentPath(), device) << "not moved once the run was over";
    EXPECT_EQ(currentStatusLine().rfind("Вычисления перенесены на самый быстрый путь по замеру: " + devices.front().name, 0),
              0u)
        << currentStatusLine();

    // Choosing through the combo is what counts as a choice by hand. The same timing that moved
    // the network above must now leave it alone.
    choose(hostEntry());
    ASSERT_EQ(nn->currentPath(), HOST_PATH);
    adoptPathTiming(*nn, deviceFaster);
    EXPECT_EQ(nn->currentPath(), HOST_PATH) << "a path chosen by hand was overridden";
}
