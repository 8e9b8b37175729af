// Attributes and colours: the renditions on the monochrome and colour
// adapters, new screen colours, and the reversed background.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulation/vttio.h"
#include "harness/rig.h"
#include "screen/vidio.h"
#include "support/screen_rig.h"

namespace {

using harness::Rig;
using namespace screenrig;

// Describes a machine whose screen starts in the given attribute. VidInit takes it over as
// scbattr, the base from which the renditions are worked out.
harness::Setup adapter(pc::Adapter a, uint8_t initial)
{
    harness::Setup s;
    s.video.adapter = a;
    s.video.initial_attr = initial;
    return s;
}

// One step of a rendition script: Set, Add or Sub with a rendition code.
struct Op {
    // 'S' sets a rendition afresh, 'A' adds one to those in force and 'U' takes one away. Another
    // letter is passed over silently by apply().
    char kind;
    // The codes used are 0x07 normal, 0x08 bold, 0x0A underline, 0x70 reverse and 0x80 blink. They
    // name renditions and are not the attribute byte itself: on the monochrome adapter 0x0A gives
    // 0x01.
    uint8_t code;
};

void apply(const std::vector<Op>& ops)
{
    for (const Op& op : ops) {
        switch (op.kind) {
        case 'S': koltra::SetVattr(op.code); break;
        case 'A': koltra::AddVattr(op.code); break;
        case 'U': koltra::SubVattr(op.code); break;
        }
    }
}

TEST(ScreenAttributes, RenditionsGiveTheAdaptersAttributeBytes)
{
    struct Case {
        const char* name;
        pc::Adapter adapter;
        uint8_t scbattr;
        std::vector<Op> ops;
        uint8_t curattr;
    };
    using pc::Adapter;
    // Bright is bit 3 and blink bit 7; reverse exchanges the two three-bit colours and leaves
    // those bits alone. The bold blink reverse case on 0x1F goes 0x1F, 0x9F, 0xF9, and taking bold
    // off clears bit 3 to leave 0xF1. Normal on 0x1F is 0x17 because bright is kept for bold.
    const Case cases[] = {
        {"mono normal", Adapter::Mda, 0x07, {{'S', 0x07}}, 0x07},
        {"mono bold", Adapter::Mda, 0x07, {{'S', 0x08}}, 0x0F},
        {"mono underline", Adapter::Mda, 0x07, {{'S', 0x0A}}, 0x01},
        {"mono blink", Adapter::Mda, 0x07, {{'S', 0x80}}, 0x87},
        {"mono reverse", Adapter::Mda, 0x07, {{'S', 0x70}}, 0x70},
        {"mono bold underline", Adapter::Mda, 0x07, {{'S', 0x08}, {'A', 0x0A}}, 0x09},
        {"mono underline off again", Adapter::Mda, 0x07, {{'S', 0x08}, {'A', 0x0A}, {'U', 0x0A}}, 0x0F},
        {"mono unknown code is normal", Adapter::Mda, 0x07, {{'S', 0x08}, {'S', 0x33}}, 0x07},
        {"colour underline is reverse", Adapter::Cga, 0x07, {{'S', 0x0A}}, 0x70},
        {"colour reverse then underline", Adapter::Cga, 0x07, {{'S', 0x70}, {'A', 0x0A}}, 0x70},
        {"colour underline off ends reverse", Adapter::Cga, 0x07, {{'S', 0x70}, {'A', 0x0A}, {'U', 0x0A}}, 0x07},
        {"colour second reverse changes nothing", Adapter::Vga, 0x07, {{'S', 0x70}, {'A', 0x70}}, 0x70},
        {"white on blue normal is dim", Adapter::Vga, 0x1F, {{'S', 0x07}}, 0x17},
        {"white on blue bold", Adapter::Vga, 0x1F, {{'S', 0x08}}, 0x1F},
        {"white on blue reverse", Adapter::Vga, 0x1F, {{'S', 0x70}}, 0x79},
        {"bold blink reverse, then bold off", Adapter::Vga, 0x1F,
         {{'S', 0x08}, {'A', 0x80}, {'A', 0x70}, {'U', 0x08}}, 0xF1},
        {"add and sub ignore unknown codes", Adapter::Vga, 0x1F, {{'S', 0x08}, {'A', 0x42}, {'U', 0x07}}, 0x1F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::isolated(adapter(c.adapter, c.scbattr), [&](Rig&) {
            koltra::VidInit();
            // Checks the starting point first, since the expected curattr values hold only for
            // this base. A failure leaves this case's lambda and the loop goes on.
            ASSERT_EQ(koltra::scbattr, c.scbattr);
            apply(c.ops);
            EXPECT_EQ(koltra::curattr, c.curattr);
        });
    }
}

TEST(ScreenAttributes, ReverseOfAnAttribute)
{
    // VidInit's att_reverse is the reverse of the screen's attribute.
    struct Case {
        pc::Adapter adapter;
        uint8_t attr, reverse;
    };
    // For 0x1E the background 1 and the foreground 6 change places, giving 0x61, and the bright
    // bit is put back to make 0x69.
    const Case cases[] = {
        {pc::Adapter::Vga, 0x1E, 0x69},  // a bright foreground stays bright
        {pc::Adapter::Vga, 0x07, 0x70},
        {pc::Adapter::Vga, 0x9C, 0xC9},  // blink stays
        {pc::Adapter::Mda, 0x07, 0x70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        harness::isolated(adapter(c.adapter, c.attr), [&](Rig&) {
            koltra::VidInit();
            EXPECT_EQ(koltra::att_reverse, c.reverse);
        });
    }
}

TEST(ScreenColours, NewColoursDropTheRenditionsAndShowInNewTextOnly)
{
    harness::isolated(adapter(pc::Adapter::Vga, 0x07), [](Rig& rig) {
        start();
        host(rig, "old");
        // Leaves reverse on, so that the checks after SetColor show it was dropped.
        koltra::SetVattr(0x70);
        koltra::forecolor = 14;
        koltra::backcolor = 1;
        // Builds the attribute as background times 16 plus foreground: 1 and 14 give 0x1E.
        koltra::SetColor();
        EXPECT_EQ(koltra::scbattr, 0x1E);
        EXPECT_EQ(koltra::curattr, 0x1E);
        EXPECT_EQ(koltra::att_normal, 0x1E);
        EXPECT_EQ(koltra::att_reverse, 0x69);
        // Were the reverse still remembered, taking it off would exchange the colours and turn
        // 0x1E into 0x69.
        koltra::SubVattr(0x70);  // no exchange is left to undo
        EXPECT_EQ(koltra::curattr, 0x1E);
        host(rig, "new\r\n");
        // Row 0 is the mode line, so host text starts in row 1: "old" fills columns 0 to 2 and
        // keeps its attribute, and "new" begins at column 3.
        EXPECT_EQ(attr(rig, 1, 0), 0x07);
        EXPECT_EQ(attr(rig, 1, 3), 0x1E);
        // A background of 8 to 15 sets the blink bit.
        koltra::backcolor = 9;
        koltra::SetColor();
        EXPECT_EQ(koltra::scbattr, 0x9E);
    });
}

TEST(ScreenColours, ReversedBackgroundReversesEveryCellOnceAndBack)
{
    harness::isolated(adapter(pc::Adapter::Vga, 0x1E), [](Rig& rig) {
        start();
        host(rig, "text");
        koltra::SetVattr(0x08);
        host(rig, "bold\r\n");
        // Holds cells in normal and bold text as well as the mode line, to be compared once the
        // background has been switched back.
        const std::string before = all_cells(rig);

        koltra::SetBackGround(1);
        EXPECT_EQ(koltra::reversebackground, 1);
        // The text was drawn in 0x16, normal on a base of 0x1E, and the exchange of 1 and 6 makes
        // it 0x61.
        EXPECT_EQ(attr(rig, 1, 0), 0x61);
        EXPECT_EQ(attr(rig, 0, 0), 0x1E);  // the mode line too
        EXPECT_EQ(ch(rig, 1, 0), 't');
        EXPECT_EQ(koltra::scbattr, 0x69);
        const std::string reversed = all_cells(rig);
        koltra::SetBackGround(1);  // already reversed: nothing changes
        EXPECT_EQ(all_cells(rig), reversed);
        EXPECT_EQ(koltra::scbattr, 0x69);

        // Erased cells take the reversed colours; reverse video draws text
        // in the normal ones.
        koltra::SetCurs(1, 5);
        koltra::ClearEOL();
        EXPECT_EQ(attr(rig, 5, 10), 0x69);
        koltra::SetVattr(0x70);
        // The base is now 0x69, so reversing it gives back 0x1E.
        EXPECT_EQ(koltra::curattr, 0x1E);
        koltra::SetVattr(0x07);

        koltra::SetBackGround(0);
        // Row 5 was erased in 0x69 in the meantime, and that turns back into the 0x1E of an
        // untouched blank, so the erase leaves no difference.
        EXPECT_EQ(all_cells(rig), before);
        EXPECT_EQ(koltra::scbattr, 0x1E);
        EXPECT_EQ(koltra::curattr, 0x16);
    });
}

TEST(ScreenColours, ReversedBackgroundOnTheMonochromeAdapterKeepsUnderlineBrightAndBlink)
{
    struct Case {
        uint8_t attr, reversed;
    };
    // A plain exchange of colours would turn underlined 0x01 into 0x10 and lose the underline,
    // which this adapter shows for foreground 1; the result must be 0x71. The results are all
    // different, so switching back can restore the cells.
    const Case cases[] = {
        {0x07, 0x70}, {0x01, 0x71},  // normal, underlined
        {0x0F, 0x78}, {0x09, 0x79},  // bright, bright underlined
        {0x87, 0xF0}, {0x70, 0x07},  // blinking, reverse
        {0x00, 0x00},                // invisible
    };
    harness::isolated(adapter(pc::Adapter::Mda, 0x07), [&](Rig& rig) {
        start();
        // The attributes are written straight into display memory, since the renditions do not
        // produce each of these bytes. A cell is a character byte and then its attribute, so row
        // 3, column 0 has its attribute at (3 * 80 + 0) * 2 + 1 = 481.
        uint8_t* cells = rig.machine.display.cells();
        for (size_t i = 0; i < std::size(cases); ++i)
            cells[(3 * 80 + i) * 2 + 1] = cases[i].attr;
        koltra::SetBackGround(1);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(attr(rig, 3, static_cast<int>(i)), cases[i].reversed) << int{cases[i].attr};
        koltra::SetBackGround(0);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(attr(rig, 3, static_cast<int>(i)), cases[i].attr) << int{cases[i].attr};
    });
}

TEST(ScreenColours, ColoursChosenWhileReversedAreShownReversed)
{
    harness::isolated(adapter(pc::Adapter::Vga, 0x07), [](Rig&) {
        start();
        // Reversing comes before the colours are chosen, so SetColor has to take the reversed
        // state into account.
        koltra::SetBackGround(1);
        koltra::forecolor = 15;
        koltra::backcolor = 1;
        koltra::SetColor();
        // The mode line's and pages' colours are the chosen ones, the
        // screen's are their reverse while the background is reversed.
        EXPECT_EQ(koltra::att_normal, 0x1F);
        EXPECT_EQ(koltra::scbattr, 0x79);
        EXPECT_EQ(koltra::curattr, 0x79);
        // Switching back exchanges the colours of scbattr again. Had SetColor stored 0x1F there
        // directly, this call would leave 0x79 on a screen that is no longer reversed.
        koltra::SetBackGround(0);
        EXPECT_EQ(koltra::scbattr, 0x1F);
        EXPECT_EQ(koltra::curattr, 0x1F);
    });
}

}  // namespace
