// Synthesises the application's sounds: soft struck notes of one pentatonic scale for events, so that any two agree
// when they overlap, and filtered noise for the tools.

#include <sndfile.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Half this rate bounds the pitches that can be held. The highest partial here, the overtone of
// HighE at about 2637 Hz, is well below it.
constexpr int kSampleRate = 24'000;
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

// Peak levels.
constexpr float kFaint = 0.025f, kSoft = 0.07f, kClear = 0.14f;

/// Semitones above the C of 523 Hz.
enum Note {
    LowC = -12,
    LowD = -10,
    LowE = -8,
    LowG = -5,
    LowA = -3,
    C = 0,
    D = 2,
    E = 4,
    G = 7,
    A = 9,
    HighC = 12,
    HighE = 16
};

// Needs at least one note, since `synthesise` subtracts one from their number without a sign.
// `name` is the path of the sound below the output folder, without its extension.
struct Chime {
    const char* name;
    std::vector<Note> notes;
    float level;
    /// Seconds in which a note falls to 1/e.
    float decay = 0.035f;
};

// Many opposite events play the same notes in reverse, such as UNDO and REDO, so a change to one
// of a pair calls for the same in the other. Entries without a fourth value keep the default
// decay.
const Chime kChimes[] = {
    {"MISC/BLOCKED", {LowD, LowD}, kSoft},
    {"MISC/COPY", {G, G}, kSoft},
    {"MISC/DELETE", {LowA, LowC}, kSoft},
    {"MISC/ERROR", {LowE, LowC}, kClear, 0.09f},
    {"MISC/GIZMO_APPEAR", {E, A}, kFaint},
    {"MISC/GIZMO_DISAPPEAR", {A, E}, kFaint},
    {"MISC/GIZMO_HANDLE_HIGHLIGHT", {HighE}, kFaint, 0.008f},
    {"MISC/GIZMO_HANDLE_SELECT", {HighC}, kSoft, 0.015f},
    {"MISC/GRID_SNAP", {A}, kFaint, 0.008f},
    {"MISC/GROUP_ADD_TO", {C, E}, kSoft},
    {"MISC/GROUP_ENTER", {LowG, C, E}, kSoft},
    {"MISC/GROUP_EXIT", {E, C, LowG}, kSoft},
    {"MISC/GROUP_REMOVE_FROM", {E, C}, kSoft},
    {"MISC/HIDE", {D, LowA}, kSoft},
    {"MISC/LAYER_ENTER", {LowA, D, G}, kSoft},
    {"MISC/LAYER_EXIT", {G, D, LowA}, kSoft},
    {"MISC/MANIPULATE_GRAB", {LowE}, kFaint, 0.012f},
    {"MISC/MANIPULATE_RELEASE", {LowC}, kFaint, 0.012f},
    {"MISC/OBJECT_DESELECT", {D}, kSoft, 0.02f},
    {"MISC/OBJECT_SELECT", {G}, kSoft, 0.02f},
    {"MISC/REDO", {D, G}, kSoft},
    {"MISC/SCOPE_IN", {LowG, D}, kSoft},
    {"MISC/SCOPE_OUT", {D, LowG}, kSoft},
    {"MISC/STARTUP", {LowC, LowG, D, E, A}, kClear, 0.35f},
    {"MISC/UNDO", {G, D}, kSoft},
    {"MISC/UNHIDE", {LowA, D}, kSoft},
    {"PALETTE/MENU_COLOUR_CLOSE", {A, E}, kSoft, 0.025f},
    {"PALETTE/MENU_COLOUR_OPEN", {E, A}, kSoft, 0.025f},
    {"PALETTE/MENU_MAIN_CLOSE", {G, C}, kSoft, 0.03f},
    {"PALETTE/MENU_MAIN_OPEN", {C, G}, kSoft, 0.03f},
    {"PALETTE/MENU_MAIN_PAGE", {E}, kFaint, 0.012f},
    {"TOAST/INFORMATIVE", {G}, kSoft, 0.12f},
    {"TOAST/NEGATIVE", {LowA, LowE}, kClear, 0.12f},
    {"TOAST/NEUTRAL", {E}, kSoft, 0.1f},
    {"TOAST/POSITIVE", {E, G, HighC}, kSoft, 0.12f},
    {"TOAST/PROGRESS_COMPLETE", {G, HighC}, kSoft, 0.1f},
    {"TOAST/PROGRESS_START", {C}, kFaint, 0.1f},
    {"TOAST/WARNING", {D, D}, kClear, 0.1f},
};

/// Longer than most strokes, which cut their sound off when they end.
constexpr float kStrokeSeconds = 20;
// Shorter than the longest release in `synthesise`, so a sound of this length fades out over its
// whole duration.
constexpr float kDabSeconds = 0.14f;

// `seconds` must give at least one sample, because `writeSound` looks for the peak of the result.
struct Rustle {
    const char* name;
    float seconds;
    /// The middle of the band of noise, in hertz.
    float centre;
    /// How deeply the loudness wavers, from 0 to 1.
    float grain;
    float level = kSoft;
};

const Rustle kRustles[] = {
    {"TOAST/PROGRESS_LOOP", kStrokeSeconds, 260, 0, kFaint},
    {"TOOL/BUILDUP", kStrokeSeconds, 480, 0.5f},
    {"TOOL/BUILDUP_ONESHOT", kDabSeconds, 480, 0},
    {"MISC/TOOL_APPLICATOR_EDIT", kStrokeSeconds, 600, 0.2f, kFaint},
    {"TOOL/CREASE", kStrokeSeconds, 1100, 0.4f},
    {"TOOL/CREASE_ONESHOT", kDabSeconds, 1100, 0},
    {"TOOL/DEFLATE", kStrokeSeconds, 380, 0.35f},
    {"TOOL/ERASE", kStrokeSeconds, 820, 0.6f},
    {"TOOL/ERASE_ONESHOT", kDabSeconds, 820, 0},
    {"TOOL/INFLATE", kStrokeSeconds, 560, 0.35f},
    {"TOOL/MORVANE", kStrokeSeconds, 320, 0.6f},
    {"TOOL/MORVANE_ONESHOT", kDabSeconds, 320, 0},
    {"TOOL/PAINT", kStrokeSeconds, 2200, 0.15f, kFaint},
    {"TOOL/PAINT_ONESHOT", kDabSeconds, 2200, 0, kFaint},
    {"TOOL/SMOOTH", kStrokeSeconds, 700, 0.1f},
    {"TOOL/WARP", kStrokeSeconds, 200, 0.3f},
};

size_t samplesIn(float seconds) {
    return static_cast<size_t>(seconds * kSampleRate);
}

// Adds the notes into one buffer, each starting `gap` samples after the one before and ringing on
// beneath the next.
std::vector<float> synthesise(const Chime& chime) {
    constexpr float kC = 523.25f, kAttack = 0.003f, kDecaysToSilence = 8, kOvertone = 0.2f;
    // The default decay of 0.035 s starts the notes 57 ms apart and lets each ring for 280 ms.
    // After eight decays a note is down to about 0.0003, so cutting it there is not heard as a
    // click.
    const size_t gap = samplesIn(0.05f + 0.2f * chime.decay), ringing = samplesIn(kDecaysToSilence * chime.decay);

    std::vector<float> samples(gap * (chime.notes.size() - 1) + ringing);
    for (size_t n = 0; n < chime.notes.size(); ++n) {
        // Twelve semitones double the frequency: LowA, at -3, gives 440 Hz and A, at 9, gives 880
        // Hz.
        const float hertz = kC * std::exp2(static_cast<int>(chime.notes[n]) / 12.f);
        for (size_t i = 0; i < ringing; ++i) {
            const float time = static_cast<float>(i) / kSampleRate, phase = kTwoPi * hertz * time;
            const float fall = std::exp(-time / chime.decay);
            // The overtone is multiplied by `fall` twice, so it dies away twice as fast and the
            // note turns from bright to pure. The short rise at the start avoids a click.
            samples[n * gap + i] +=
                std::min(time / kAttack, 1.f) * fall * (std::sin(phase) + kOvertone * fall * std::sin(2 * phase));
        }
    }
    return samples;
}

/// Chamberlin's state-variable filter.
class BandPass {
public:
    // A centre of 480 Hz gives a step of about 0.126. The recursion below stays stable for steps
    // up to about 1.24, a centre of roughly 5 kHz at this sample rate.
    explicit BandPass(float centre) : m_step(2 * std::sin(kTwoPi / 2 * centre / kSampleRate)) {}

    // Takes one sample at a time, in order. The band is updated from the new low value, not the
    // previous one; the stability of the filter depends on that order.
    float operator()(float input) {
        m_low += m_step * m_band;
        m_band += m_step * (input - m_low - m_band);
        return m_band;
    }

private:
    // The state carries over from sample to sample, so each sound needs filters of its own that
    // start from zero.
    float m_step, m_low = 0, m_band = 0;
};

std::vector<float> synthesise(const Rustle& rustle) {
    constexpr float kAttack = 0.015f, kLongestRelease = 2, kSlowWaver = 6.3f, kFastWaver = 14.9f;
    // A stroke of 20 s fades over its last 2 s, a dab of 0.14 s over all of it.
    const float release = std::min(rustle.seconds, kLongestRelease);
    // Left at its default seed, so repeated runs draw the same noise and give the same sound.
    std::minstd_rand random;
    std::uniform_real_distribution<float> noise{-1, 1};
    // Two filters in series narrow the band more than one would.
    BandPass first{rustle.centre}, second{rustle.centre};

    std::vector<float> samples(samplesIn(rustle.seconds));
    for (size_t i = 0; i < samples.size(); ++i) {
        const float time = static_cast<float>(i) / kSampleRate;
        // The smallest of rise, fall and full level wins. Halfway through a dab, at 0.07 s, the
        // fall gives 0.5, which the squaring below turns into 0.25.
        const float fade = std::min({time / kAttack, (rustle.seconds - time) / release, 1.f});
        // The product of two sines stays within -1 and 1, so with a `grain` of at most 1 the
        // loudness factor does not go below zero. The two rates make the wavering less regular
        // than one would.
        const float waver = std::sin(kTwoPi * kSlowWaver * time) * std::sin(kTwoPi * kFastWaver * time);
        samples[i] = second(first(noise(random))) * fade * fade * (1 + rustle.grain * waver);
    }
    return samples;
}

// The type of the recipe selects the `synthesise` overload; both types supply `name` and `level`.
bool writeSound(const std::filesystem::path& folder, const auto& recipe) {
    std::vector<float> samples = synthesise(recipe);
    // For a range, `minmax` returns copies of the values, so the scaling below does not alter them
    // as it goes. The peak must not be zero: with a low of -0.8, a high of 0.5 and a level of 0.07
    // the factor is 0.0875.
    const auto [low, high] = std::ranges::minmax(samples);
    for (float& sample : samples)
        sample *= recipe.level / std::max(-low, high);

    // `concat` appends without a separator, giving MISC/COPY.wav. The slash in the name makes a
    // subfolder, which has to exist before the file is opened.
    const std::filesystem::path path = (folder / recipe.name).concat(".wav");
    std::filesystem::create_directories(path.parent_path());
    SndfileHandle file{path, SFM_WRITE, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kSampleRate};
    if (file.write(samples.data(), std::ssize(samples)) == std::ssize(samples)) return true;
    std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    const auto write = [&](const auto& recipe) {
        return writeSound(std::filesystem::path(argv[1]) / "assets/raw/big/audio/wav", recipe);
    };
    // `all_of` stops at the first sound that fails, and a failed chime keeps the rustles from
    // being written. Files written before that stay in place.
    return std::ranges::all_of(kChimes, write) && std::ranges::all_of(kRustles, write) ? EXIT_SUCCESS : EXIT_FAILURE;
}
