#include "engine/platform/NativeClipboard.h"

#include <poll.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/OwnDisplay.h"
#include "tests/support/PastedClipboard.h"

// This comes last, because it defines common words as macros.
#include <X11/Xlib.h>

namespace morvane {
namespace {

using test::pastedClipboard;

std::vector<std::byte> bytesOf(const std::string& text) {
    const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    return {bytes.begin(), bytes.end()};
}

/// The clipboard is the display's: tests on the common display, run beside these, would take it between an offer and
/// a paste.
struct NativeClipboard : testing::Test {
    const test::OwnDisplay display;
};

TEST_F(NativeClipboard, OtherProgramsPasteTheImageInEitherForm) {
    // The bytes are served as they are, in one property when they fit one request.
    std::string png = "\x89PNG\r\n\x1a\n";
    png.resize(3 << 20, 'p');
    const std::string bmp(1000, 'b');
    ASSERT_EQ(offerClipboardImage(bytesOf(png), bytesOf(bmp)), "");
    const std::string targets = pastedClipboard("TARGETS");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
    EXPECT_EQ(pastedClipboard("image/png"), png);
    EXPECT_EQ(pastedClipboard("image/bmp"), bmp);

    // A second image takes the first one's place.
    ASSERT_EQ(offerClipboardImage(bytesOf("\x89PNG second")), "");
    EXPECT_EQ(pastedClipboard("image/png"), "\x89PNG second");
    EXPECT_EQ(pastedClipboard("TARGETS").find("image/bmp"), std::string::npos);
    EXPECT_NE(offerClipboardImage({}), "");
}

/// Bytes that differ from their neighbours, so that a piece lost, repeated or out of order shows.
std::string patterned(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST_F(NativeClipboard, ImagesLargerThanOneRequestArePastedWholeEvenByTwoProgramsAtOnce) {
    // A 3000 by 3000 still as a 24-bit BMP, and a PNG that also exceeds the largest request.
    const std::string bmp = "BM" + patterned(3000 * 3000 * 3 + 52, 1);
    const std::string png = "\x89PNG\r\n\x1a\n" + patterned(17 << 20, 2);
    ASSERT_EQ(offerClipboardImage(bytesOf(png), bytesOf(bmp)), "");

    auto bmpPaste = std::async(std::launch::async, [] { return pastedClipboard("image/bmp"); });
    auto pngPaste = std::async(std::launch::async, [] { return pastedClipboard("image/png"); });
    const std::string pastedBmp = bmpPaste.get(), pastedPng = pngPaste.get();
    ASSERT_EQ(pastedBmp.size(), bmp.size());
    EXPECT_TRUE(pastedBmp == bmp);
    ASSERT_EQ(pastedPng.size(), png.size());
    EXPECT_TRUE(pastedPng == png);
}

/// Waits for the clipboard owner's answer to a window's request, for a bound far above its time.
bool awaitSelectionNotify(Display* display, Window window) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    XEvent event;
    while (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd incoming{ConnectionNumber(display), POLLIN, 0};
        poll(&incoming, 1, static_cast<int>(left.count()));
    }
    return event.xselection.property != None;
}

TEST_F(NativeClipboard, APasteInPiecesThatIsAbandonedLeavesTheClipboardServing) {
    const std::string bmp = "BM" + patterned(20 << 20, 4);
    ASSERT_EQ(offerClipboardImage(bytesOf(std::string("\x89PNG abandoned")), bytesOf(bmp)), "");

    // A pasting program takes the size of the transfer, asks for the first piece and closes its window at once.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom property = XInternAtom(display, "PASTED", False);
    XConvertSelection(display, clipboard, XInternAtom(display, "image/bmp", False), property, window, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(awaitSelectionNotify(display, window));
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* value = nullptr;
    XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &remaining,
                       &value);
    ASSERT_EQ(type, XInternAtom(display, "INCR", False));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<const long*>(value), static_cast<long>(bmp.size()));
    XFree(value);
    XDeleteProperty(display, window, property);
    XDestroyWindow(display, window);
    XCloseDisplay(display);

    // The owner is still there and serves the next paste whole.
    const std::string pasted = pastedClipboard("image/bmp");
    ASSERT_EQ(pasted.size(), bmp.size());
    EXPECT_TRUE(pasted == bmp);
}

} // namespace
} // namespace morvane
