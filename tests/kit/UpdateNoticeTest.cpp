// The update notice, driven the way a running editor drives it: a real
// version check announces a version on the message thread, the screen's own
// timer shows it, and clicks arrive as JUCE delivers them.
#include <cmath>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <kit/gui/VersionStatusScreen.h>

#include "KitTestSupport.h"

namespace
{
// Long enough for many 10 ms timer ticks on a loaded machine; waits end as
// soon as the screen shows, so this only bounds a failing test.
constexpr int showTimeoutMs = 3000;

// A screen that is going to show does so on its first tick; this is ten.
constexpr int staysHiddenCheckMs = 100;

/** Sets an environment variable for the life of the object. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const juce::String& value) : variable (name)
    {
        if (const auto* old = std::getenv (name))
            previous = juce::String (juce::CharPointer_UTF8 (old));

        hadValue = std::getenv (name) != nullptr;
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv (variable, previous.toRawUTF8(), 1);
        else
            unsetenv (variable);
    }

private:
    const char* variable;
    juce::String previous;
    bool hadValue = false;
};

juce::TextButton* findButton (juce::Component& screen, const juce::String& text)
{
    for (auto* child : screen.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;

    return nullptr;
}

juce::Label* findTitle (juce::Component& screen)
{
    for (auto* child : screen.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

/** Each test gets an empty home folder (and so an empty application-data
    folder) and a version check whose own request has already failed against
    a closed local port, so only what the test announces reaches the screen. */
class UpdateNotice : public ::testing::Test
{
protected:
    UpdateNotice()
        : home (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("kit-notice-home", {}, false)),
          homeVariable ("HOME", home.getFullPathName()),
          // Port 1 has no listener: the check's own request is refused at once.
          serviceRoot ("HALVORN_SERVICE_ROOT", "http://127.0.0.1:1")
    {
        home.createDirectory();
    }

    ~UpdateNotice() override { home.deleteRecursively(); }

    void SetUp() override
    {
        status = std::make_unique<VersionStatus>();
        ASSERT_TRUE (KitTest::runMessagesUntil ([this] { return status->latestVersion.isNotEmpty(); }, 10000))
            << "the refused request was never delivered";
        ASSERT_TRUE (status->isLatest);
    }

    void TearDown() override { status.reset(); }

    /** The service names this version, as a real reply would. */
    void announce (const juce::String& version)
    {
        auto reply = std::make_unique<juce::DynamicObject>();
        reply->setProperty ("version_string", version);
        status->handleVersionResponse (200, juce::JSON::toString (juce::var (reply.release())));
    }

    /** Where the cabinet keeps the skipped version: the per-user application
        data (~/.config here), then maker and product. */
    juce::File cabinetSkipFile() const
    {
        return home.getChildFile (".config/Halvorn/Tamber Stack 88 - Core/version.skip");
    }

    static bool becomesVisible (juce::Component& screen)
    {
        return KitTest::runMessagesUntil ([&] { return screen.isVisible(); }, showTimeoutMs);
    }

    static bool staysHidden (juce::Component& screen)
    {
        KitTest::runMessagesFor (staysHiddenCheckMs);
        return ! screen.isVisible();
    }

    static bool click (juce::Component& screen, const juce::String& buttonText)
    {
        auto* button = findButton (screen, buttonText);

        if (button == nullptr)
            return false;

        bool clicked = false;
        button->onClick = [&] { clicked = true; };
        button->triggerClick();
        return KitTest::runMessagesUntil ([&] { return clicked; }, showTimeoutMs);
    }

    juce::File home;
    ScopedEnvironment homeVariable, serviceRoot;
    std::unique_ptr<VersionStatus> status;
};

//==============================================================================
TEST_F (UpdateNotice, ButtonsShareOneCentredColumnHungFromAThirdOfTheHeight)
{
    struct Case
    {
        int width, height, titleY, okY, skipY;
        bool windowLimitsColumn;
    };
    const Case cases[] = {
        { 1120, 620, 166, 386, 446, false }, // the cabinet editor: H/3 = 206
        { 200, 300, 60, 280, 340, true },    // narrower than the headline
        { 201, 301, 60, 280, 340, true },    // odd sizes: integer halves
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));

        VersionStatusScreen screen (*status);
        screen.setSize (c.width, c.height);

        auto* title = findTitle (screen);
        auto* ok = findButton (screen, "Ok");
        ASSERT_NE (title, nullptr);
        ASSERT_NE (ok, nullptr);

        const auto titleWidth = (int) std::ceil (title->getFont().getStringWidthFloat (title->getText()));
        const auto column = c.windowLimitsColumn ? c.width - 10 : titleWidth;
        ASSERT_LT (column, c.width) << "the case must fit its window";
        const auto columnX = c.width / 2 - column / 2;

        EXPECT_EQ (title->getText(), "A new version is available!");
        EXPECT_EQ (title->getBounds(), juce::Rectangle<int> (0, c.titleY, c.width, 40));
        EXPECT_EQ (ok->getBounds(), juce::Rectangle<int> (columnX, c.okY, column, 40));

#if HALVORN_PRODUCT_PEDAL
        EXPECT_EQ (findButton (screen, "Skip this version"), nullptr);
#else
        auto* skip = findButton (screen, "Skip this version");
        ASSERT_NE (skip, nullptr);
        EXPECT_EQ (skip->getBounds(), juce::Rectangle<int> (columnX, c.skipY, column, 40));
#endif

        if (c.windowLimitsColumn)
        {
            EXPECT_EQ (columnX, 5);
        }
    }
}

TEST_F (UpdateNotice, VeilLogoAndMessageStayInsideTheColumn)
{
    announce ("10.20.30-release-candidate-with-a-long-name");

    for (const auto size : { juce::Point<int> (1120, 620), juce::Point<int> (200, 400) })
    {
        SCOPED_TRACE (size.toString());

        VersionStatusScreen screen (*status);
        screen.setSize (size.x, size.y);
        const auto third = size.y / 3;
        const auto column = findButton (screen, "Ok")->getBounds().getHorizontalRange();

        const auto image = KitTest::snapshot (screen);

        EXPECT_TRUE (KitTest::nearColour (image.getPixelAt (2, 2), juce::Colour (HalvornPalette::veil), 1));

        // Something is drawn in the logo's 90 x 90 box above the headline.
        int logoPixels = 0;
        for (int y = third - 150; y < third - 60; ++y)
            for (int x = size.x / 2 - 45; x < size.x / 2 + 45; ++x)
                logoPixels += KitTest::nearColour (image.getPixelAt (x, y), juce::Colour (HalvornPalette::veil), 1) ? 0 : 1;
        EXPECT_GT (logoPixels, 90 * 90 / 10);

        // Below the headline every bright pixel (message and button text) lies
        // in the column; the message is centred on the window.
        int left = size.x, right = -1;

        for (int y = third + 5; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                {
                    EXPECT_TRUE (column.contains (x)) << "bright pixel at " << x << ", " << y;
                    left = std::min (left, x);
                    right = std::max (right, x);
                }

        ASSERT_GE (right, left) << "no message drawn";
        EXPECT_NEAR ((left + right) / 2, size.x / 2, 3);
    }
}

TEST_F (UpdateNotice, AnnouncedVersionShowsTheScreenThroughItsTimer)
{
    VersionStatusScreen screen (*status);
    screen.setSize (1120, 620);
    ASSERT_TRUE (staysHidden (screen)) << "nothing announced yet";

    announce ("1.0.3");
    EXPECT_FALSE (screen.isVisible()) << "the announcement only raises the flag";
    EXPECT_TRUE (becomesVisible (screen));
}

TEST_F (UpdateNotice, ScreensTellTheCheckWhenTheyGo)
{
    auto first = std::make_unique<VersionStatusScreen> (*status);
    VersionStatusScreen second (*status);
    ASSERT_EQ (status->listeners.size(), 2u);

    first.reset();
    ASSERT_EQ (status->listeners.size(), 1u);

    announce ("1.0.3");
    EXPECT_TRUE (becomesVisible (second));
}

TEST_F (UpdateNotice, OkClosesForGood)
{
    VersionStatusScreen screen (*status);
    announce ("1.0.3");
    ASSERT_TRUE (becomesVisible (screen));

    ASSERT_TRUE (click (screen, "Ok"));
    EXPECT_FALSE (screen.isVisible());

    // Closed is final for this screen, even for news of yet another version.
    announce ("1.0.4");
    EXPECT_TRUE (staysHidden (screen));

#if ! HALVORN_PRODUCT_PEDAL
    EXPECT_FALSE (cabinetSkipFile().exists()) << "Ok remembers nothing";
#endif
}

//==============================================================================
#if HALVORN_PRODUCT_PEDAL
TEST_F (UpdateNotice, PedalShowsAnyDifferingVersionWhateverFilesExist)
{
    // Even a skip note for this very version, where either product might look.
    for (const auto* product : { "Tamber Stack 88 - Core", "Pellam Lift 9 Pedal" })
    {
        const auto note = home.getChildFile (".config/Halvorn").getChildFile (product).getChildFile ("version.skip");
        ASSERT_TRUE (note.create().wasOk());
        ASSERT_TRUE (note.replaceWithText ("1.0.1"));
    }

    VersionStatusScreen screen (*status);
    screen.setSize (1120, 620);

    int textButtons = 0;
    for (auto* child : screen.getChildren())
        textButtons += dynamic_cast<juce::TextButton*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (textButtons, 1) << "only Ok";

    announce ("1.0.1");
    EXPECT_TRUE (becomesVisible (screen));
}
#else
TEST_F (UpdateNotice, SkipFileDecidesWhetherTheScreenShows)
{
    enum class Note
    {
        none,
        text,
        folder
    };
    struct Case
    {
        const char* what;
        Note note;
        juce::String stored;
        juce::String announced;
        bool shows;
    };
    const Case cases[] = {
        { "no note", Note::none, {}, "1.0.3", true },
        { "same version", Note::text, "1.0.3", "1.0.3", false },
        { "same version, other case", Note::text, "1.0.3-RC", "1.0.3-rc", false },
        { "an older skip", Note::text, "1.0.3", "1.0.4", true },
        { "hand-edited with a line end", Note::text, "1.0.3\n", "1.0.3", true },
        { "hand-edited with CR LF", Note::text, "1.0.3\r\n", "1.0.3", true },
        { "empty note", Note::text, {}, "1.0.3", true },
        { "a folder named version.skip", Note::folder, {}, "1.0.3", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cabinetSkipFile().deleteRecursively();

        if (c.note == Note::text)
        {
            ASSERT_TRUE (cabinetSkipFile().create().wasOk());
            ASSERT_TRUE (cabinetSkipFile().replaceWithText (c.stored, false, false, nullptr));
        }
        else if (c.note == Note::folder)
        {
            ASSERT_TRUE (cabinetSkipFile().createDirectory().wasOk());
        }

        VersionStatusScreen screen (*status);
        announce (c.announced);

        if (c.shows)
            EXPECT_TRUE (becomesVisible (screen));
        else
            EXPECT_TRUE (staysHidden (screen));
    }
}

TEST_F (UpdateNotice, SkipRemembersTheVersionExactlyForLaterRuns)
{
    // Versions as the service may name them; the one with a line end must be
    // matched by the same reply next time, so it is stored as it came.
    const juce::StringArray versions { "1.0.3", "1.0.3\n", juce::String (juce::CharPointer_UTF8 ("2.0 \xc3\x9f")) };

    for (const auto& version : versions)
    {
        SCOPED_TRACE (version.quoted());
        cabinetSkipFile().getParentDirectory().getParentDirectory().deleteRecursively();

        {
            VersionStatusScreen screen (*status);
            announce (version);
            ASSERT_TRUE (becomesVisible (screen));

            ASSERT_TRUE (click (screen, "Skip this version"));
            EXPECT_FALSE (screen.isVisible());
        }

        juce::MemoryBlock stored;
        ASSERT_TRUE (cabinetSkipFile().loadFileAsData (stored)) << "folders and file are created";
        EXPECT_EQ (stored, juce::MemoryBlock (version.toRawUTF8(), version.getNumBytesAsUTF8()))
            << "exactly the version: UTF-8, no byte-order mark, no line end added";

        // A later run (new check, new screen) hears the same version: hidden.
        {
            VersionStatusScreen screen (*status);
            announce (version);
            EXPECT_TRUE (staysHidden (screen));
        }

        // ...and a different one still shows.
        {
            VersionStatusScreen screen (*status);
            announce (version + ".1");
            EXPECT_TRUE (becomesVisible (screen));
        }
    }
}

TEST_F (UpdateNotice, SkipClosesEvenWhenTheNoteCannotBeWritten)
{
    // A folder, with something in it, where the note belongs.
    const auto inside = cabinetSkipFile().getChildFile ("keep.txt");
    ASSERT_TRUE (inside.create().wasOk());
    ASSERT_TRUE (inside.replaceWithText ("not ours"));

    VersionStatusScreen screen (*status);
    announce ("1.0.3");
    ASSERT_TRUE (becomesVisible (screen));

    ASSERT_TRUE (click (screen, "Skip this version"));
    EXPECT_FALSE (screen.isVisible());
    EXPECT_EQ (inside.loadFileAsString(), "not ours");
}
#endif
} // namespace
