// The plug-in's behaviour end to end through the exports: one representative
// run per unit, each on a freshly loaded module.
#include <gtest/gtest.h>

#include "ground/sound_command.h"
#include "tests/wine/plugin_module.h"

namespace ats::wine {
namespace {

constexpr std::int32_t t0 = 100000;

TEST(ThroughTheDll, OverspeedTripsAndKey3AtEmergencyResets) {
    PluginModule m;
    m.start();
    m.SetPower(4);
    m.frame(t0, 80.0f);
    m.beacon(0, 0);
    m.frame(t0 + 899, 80.0f);
    m.beacon(1);
    Frame f = m.frame(t0 + 915, 80.0f);
    EXPECT_EQ(f.handles.brake, 9);
    EXPECT_EQ(f.handles.power, 4);
    EXPECT_EQ(f.sound[0], SoundLoop);
    EXPECT_EQ(f.panel[3], 1);
    EXPECT_EQ(f.panel[2], 0);
    m.SetBrake(8);
    m.key(3);
    EXPECT_EQ(m.frame(t0 + 931, 0.0f).handles.brake, 9);
    m.SetBrake(9);
    m.key(3);
    m.SetBrake(0);
    f = m.frame(t0 + 947, 0.0f);
    EXPECT_EQ(f.handles.brake, 0);
    EXPECT_EQ(f.sound[0], SoundStop);
    EXPECT_EQ(f.panel[2], 1);
    EXPECT_EQ(f.panel[3], 0);
}

TEST(ThroughTheDll, LateCheckRingsTheBellUntilAcknowledged) {
    PluginModule m;
    m.start();
    m.frame(t0, 30.0f);
    m.beacon(2, 1);
    m.frame(t0 + 950, 30.0f);
    m.beacon(3);
    Frame f = m.frame(t0 + 966, 30.0f);
    EXPECT_EQ(f.handles.brake, 0);
    EXPECT_EQ(f.sound[1], SoundLoop);
    EXPECT_EQ(f.panel[1], 1);
    EXPECT_EQ(f.panel[0], 0);
    m.key(0);
    f = m.frame(t0 + 982, 30.0f);
    EXPECT_EQ(f.sound[1], SoundStop);
    EXPECT_EQ(f.panel[1], 0);
    EXPECT_EQ(f.panel[0], 1);
}

TEST(ThroughTheDll, CeilingBrakesToFullServiceAndRollbackToEmergency) {
    PluginModule m;
    m.start();
    m.SetBrake(2);
    EXPECT_EQ(m.frame(t0, 370.5f).handles.brake, 2);
    EXPECT_EQ(m.frame(t0 + 16, 371.0f).handles.brake, 8);
    EXPECT_EQ(m.frame(t0 + 32, 365.0f).handles.brake, 8);
    EXPECT_EQ(m.frame(t0 + 48, 364.9f).handles.brake, 2);
    EXPECT_EQ(m.frame(t0 + 64, -6.0f).handles.brake, 2);
    EXPECT_EQ(m.frame(t0 + 80, -6.5f).handles.brake, 9);
    m.beacon(6);
    const Frame f = m.frame(t0 + 96, 0.0f);
    EXPECT_EQ(f.handles.brake, 2);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(f.panel[slot], 0) << slot;
}

TEST(ThroughTheDll, StopApproachAlarmFiresQuietsAndStops) {
    PluginModule m;
    m.start();
    m.frame(t0, 60.0f);
    m.beacon(8, 0, 300);
    Frame f{};
    for (int n = 1; n < 244; ++n) f = m.frame(t0 + n * 16, 60.0f);
    EXPECT_EQ(f.sound[6], SoundStop);
    EXPECT_EQ(m.frame(t0 + 244 * 16, 60.0f).sound[6], SoundLoop);
    m.SetBrake(4);
    EXPECT_EQ(m.frame(t0 + 245 * 16, 60.0f).sound[6], SoundLoopQuiet);
    m.DoorOpen();
    EXPECT_EQ(m.frame(t0 + 246 * 16, 0.0f).sound[6], SoundStop);

    m.beacon(8, 0, -40);
    EXPECT_EQ(m.frame(t0 + 247 * 16, 0.0f).sound[7], SoundPlayOnce);
    EXPECT_EQ(m.frame(t0 + 248 * 16, 0.0f).sound[7], SoundContinue);
}

TEST(ThroughTheDll, AmmeterReadsTheSameAsTheNativeBuild) {
    PluginModule m;
    m.start();
    m.SetPower(4);
    EXPECT_EQ(m.frame(t0, 50.0f).panel[10], 10);
    m.SetPower(0);
    m.SetBrake(3);
    EXPECT_EQ(m.frame(t0 + 16, 50.0f).panel[10], -15);  // -15.000001 in float arithmetic
    m.SetBrake(7);
    EXPECT_EQ(m.frame(t0 + 32, 5.5f).panel[10], -3);
    m.SetBrake(1);
    EXPECT_EQ(m.frame(t0 + 48, 4.0e12f).panel[10], -2147483647 - 1);
}

TEST(ThroughTheDll, CabControls) {
    PluginModule m;
    m.start();
    m.frame(t0, 0.0f);
    m.key(6);
    m.key(13);
    m.key(12);
    m.key(14);
    Frame f = m.frame(t0 + 16, 0.0f);
    EXPECT_EQ(f.panel[4], 9);
    EXPECT_EQ(f.panel[5], -1);
    EXPECT_EQ(f.panel[6], 1);
    EXPECT_EQ(f.panel[7], 1);
    EXPECT_EQ(f.sound[2], SoundPlayOnce);
    f = m.frame(t0 + 1599, 0.0f);
    EXPECT_EQ(f.panel[5], -1);
    EXPECT_EQ(f.sound[2], SoundContinue);
    EXPECT_EQ(m.frame(t0 + 1600, 0.0f).panel[5], 0);
    m.key(15);
    EXPECT_EQ(m.frame(t0 + 1616, 0.0f).sound[3], SoundPlayOnce);
}

}  // namespace
}  // namespace ats::wine
