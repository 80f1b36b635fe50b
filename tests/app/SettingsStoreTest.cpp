/*
 * Checks that import-trim settings and the audio device state pass correctly between a
 * SettingsStore and a JUCE properties file on disk. The fixture gives each of its tests a private
 * path; a test seeds that file or leaves it absent, then constructs a store, which loads the
 * values in its constructor. Changes to store.imports reach the disk through saveImports(), and
 * reread() opens the file afresh, so those checks see what was written and not what the store
 * holds in memory. Threshold rounding and the default file location are tested without the
 * fixture.
 */
#include "app/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "analysis/SilenceTrim.h"

namespace tw6::maker {
namespace {

// A settings file of its own in a fresh folder under the test's TMPDIR.
class SettingsStoreTest : public testing::Test {
protected:
    void SetUp() override {
        // getNonexistentChildFile only picks an unused name, so the folder still has to be
        // created. If that fails, the fatal assertion makes GoogleTest skip the test body.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("settings", "", false);
        ASSERT_TRUE(folder.createDirectory());
        // Only the top folder exists at this point. The levels between it and the file are left to
        // whoever saves first, so a test can also see that nothing was written.
        file = folder.getChildFile("Fenwright/ZovMaker/ZOV Rudod.settings");
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes a properties file holding exactly these values.
    void writeFile(std::initializer_list<std::pair<const char*, const char*>> values) {
        juce::PropertiesFile p(file, settingsFileOptions());
        for (auto [k, v] : values) p.setValue(k, juce::String(v));
        // A failed ASSERT returns from this helper only: the test is marked as failed, but its
        // body carries on.
        ASSERT_TRUE(p.save());
    }

    // The file as it is on disk now.
    std::unique_ptr<juce::PropertiesFile> reread() { return std::make_unique<juce::PropertiesFile>(file, settingsFileOptions()); }

    juce::File folder;
    juce::File file;
};

TEST(NearestChoice, TiesGoToTheEarlierHigherThreshold) {
    struct Case {
        bool start;
        int value, want;
    };
    // The choices lie 6 dB apart, so a value 3 dB from both neighbours is a tie: -27 gives -24,
    // not -30, while -94 is nearer to -96 than to -90. Values outside the range take the end
    // choice. The integer limits guard the distance calculation: the largest int minus -24 does
    // not fit in an int.
    const Case cases[] = {
        {true, -60, -60},  {true, -27, -24},   {true, -33, -30},  {true, -200, -72}, {true, 0, -24},
        {true, 100, -24},  {true, -71, -72},   {true, -69, -66},  {false, -63, -60}, {false, -200, -120},
        {false, 0, -60},   {false, -90, -90},  {false, -93, -90}, {false, -94, -96}, {false, -121, -120},
        {true, std::numeric_limits<int>::min(), -72}, {true, std::numeric_limits<int>::max(), -24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.start ? "start " : "end ") << c.value);
        const int got = c.start ? nearestChoice(lib::trim::kStartChoicesDb, c.value)
                                : nearestChoice(lib::trim::kEndChoicesDb, c.value);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(SettingsStoreTest, FirstRunGivesDefaultsAndCreatesNoFile) {
    // Neither the file nor its parent folders exist yet, so the values below can only be the
    // defaults, and reading them must not create anything.
    SettingsStore store(file);
    EXPECT_TRUE(store.imports.trimSilence);
    EXPECT_EQ(store.imports.startDb, -60);
    EXPECT_EQ(store.imports.endDb, -90);
    EXPECT_TRUE(store.audioDeviceState().isEmpty());
    EXPECT_FALSE(file.exists());
}

TEST_F(SettingsStoreTest, StoredValuesLoadAsNearestChoicesAndStayUntilChanged) {
    struct Case {
        const char *trim, *start, *end;
        bool wantTrim;
        int wantStart, wantEnd;
    };
    const Case cases[] = {
        {"1", "-27", "-63", true, -24, -60},
        {"0", "-36", "-102", false, -36, -102},
        {"7", "abc", "", true, -24, -60},  // not a number reads as 0; any non-zero integer is on
        {"true", "-72", "-120", false, -72, -120},  // the integer value of "true" is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.trim << " " << c.start << " " << c.end);
        writeFile({{"trimSilenceOnImport", c.trim}, {"trimStartDbOnImport", c.start}, {"trimEndDbOnImport", c.end}});
        // Compares the whole text, so a rewrite of any key at load would show, not just of the
        // thresholds.
        const auto before = file.loadFileAsString();
        SettingsStore store(file);
        EXPECT_EQ(store.imports.trimSilence, c.wantTrim);
        EXPECT_EQ(store.imports.startDb, c.wantStart);
        EXPECT_EQ(store.imports.endDb, c.wantEnd);
        // The snapped thresholds are not written back at load.
        EXPECT_EQ(file.loadFileAsString(), before);
    }
}

TEST_F(SettingsStoreTest, OldKeysAreRemovedAtLoad) {
    std::vector<std::pair<const char*, const char*>> values{{"trimStartDbOnImport", "-48"}, {"someOtherKey", "x"}};
    for (std::string_view k : obsoleteSettingsKeys()) values.emplace_back(k.data(), "1");
    {
        // The list of keys is only known at run time, so writeFile, which takes an initializer
        // list, does not fit. The block destroys this object before the store opens the same file.
        juce::PropertiesFile p(file, settingsFileOptions());
        for (auto [k, v] : values) p.setValue(k, juce::String(v));
        ASSERT_TRUE(p.save());
    }
    // Pins the size of the list, since an empty one would let the loop below pass without checking
    // anything. Adding or dropping an obsolete key means changing this number.
    ASSERT_EQ(obsoleteSettingsKeys().size(), 7u);
    SettingsStore store(file);
    EXPECT_EQ(store.imports.startDb, -48);
    const auto p = reread();
    for (std::string_view k : obsoleteSettingsKeys()) EXPECT_FALSE(p->containsKey(juce::String(k.data(), k.size()))) << k;
    EXPECT_EQ(p->getValue("trimStartDbOnImport"), "-48");
    EXPECT_EQ(p->getValue("someOtherKey"), "x");  // keys it does not know are not its business
}

TEST_F(SettingsStoreTest, SaveImportsWritesAtOnce) {
    SettingsStore store(file);
    // The order is trimSilence, startDb, endDb. Both thresholds are valid choices, so loading them
    // again further down does not round them.
    store.imports = {false, -36, -114};
    store.saveImports();
    ASSERT_TRUE(file.existsAsFile());  // at once, not after the delayed-save timer
    // This object holds the values as they were when it was opened. The second save is therefore
    // checked through a new reread().
    auto p = reread();
    EXPECT_EQ(p->getValue("trimSilenceOnImport"), "0");
    EXPECT_EQ(p->getValue("trimStartDbOnImport"), "-36");
    EXPECT_EQ(p->getValue("trimEndDbOnImport"), "-114");

    store.imports.trimSilence = true;
    store.saveImports();
    EXPECT_EQ(reread()->getValue("trimSilenceOnImport"), "1");

    // The first store is still alive here, so these values have to come from the file and cannot
    // depend on its destructor saving them.
    SettingsStore again(file);
    EXPECT_TRUE(again.imports.trimSilence);
    EXPECT_EQ(again.imports.startDb, -36);
    EXPECT_EQ(again.imports.endDb, -114);
}

TEST_F(SettingsStoreTest, AudioStateOnlyOnceTheManagerHasOne) {
    SettingsStore store(file);
    juce::AudioDeviceManager manager;  // never initialised: no explicit setup
    // Without an explicit setup the manager has no state to give, and saving must then leave the
    // file uncreated instead of storing an empty entry.
    store.saveAudioState(manager);
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(store.audioDeviceState().isEmpty());

    // A stored setup is kept as XML on one line and read back as such.
    writeFile({{"audioDevice", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"x\"/>"}});
    // A new store is needed because the values are read at construction; the one above was built
    // before this file existed.
    SettingsStore reloaded(file);
    const auto xml = juce::parseXML(reloaded.audioDeviceState());
    // Fatal because the lines below dereference the pointer, which is null when the text does not
    // parse.
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("DEVICESETUP"));
    EXPECT_EQ(xml->getStringAttribute("audioOutputDeviceName"), "x");
    EXPECT_FALSE(reloaded.audioDeviceState().containsChar('\n'));
}

TEST_F(SettingsStoreTest, UnwritableFileKeepsSettingsInEffect) {
    // A plain file where the folder should be: nothing can be written.
    ASSERT_TRUE(folder.getChildFile("Fenwright").replaceWithText("not a folder"));
    // The blocked path makes folder creation fail whatever the user's permissions, so this also
    // works when run as root. A failed save must neither throw nor roll back the value in memory.
    SettingsStore store(file);
    store.imports.startDb = -42;
    store.saveImports();
    EXPECT_EQ(store.imports.startDb, -42);
    EXPECT_FALSE(file.exists());
}

TEST(SettingsLocation, ConfigurationFolderFollowsXdgConfigHome) {
    // The environment belongs to the whole process, so the old value is put back at the end. The
    // checks in between are EXPECTs, because an ASSERT would return before that. An unset and an
    // empty variable look the same here, and both end up unset.
    const juce::String saved = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const juce::File here = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("xdg-config");
    ::setenv("XDG_CONFIG_HOME", here.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ(defaultSettingsFile().getFullPathName(),
              here.getChildFile("Fenwright").getChildFile("ZovMaker").getChildFile("ZOV Rudod.settings").getFullPathName());

    // A relative value is not a configuration folder; the toolkit's is used.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    const juce::File fallback = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    // Three steps up remove the file name and the two folders above it, leaving the configuration
    // folder itself.
    EXPECT_EQ(defaultSettingsFile().getParentDirectory().getParentDirectory().getParentDirectory(), fallback);
    EXPECT_FALSE(defaultSettingsFile().getFullPathName().contains("/.Fenwright"));

    if (saved.isEmpty()) {
        ::unsetenv("XDG_CONFIG_HOME");
    } else {
        ::setenv("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
    }
}

}  // namespace
}  // namespace tw6::maker
