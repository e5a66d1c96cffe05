// `kenrow --dither`: the same bytes everywhere (golden digests from the
// integer model in convert/dither_design.py), the statistics of the noise,
// the rails, and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "convert/sample_dither.h"
#include "convert/sample_narrow.h"
#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

uint64_t fnv1a64(const std::string& bytes) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// convert/dither_design.py's golden_input: a sawtooth-like ramp over most of
// the range plus LCG noise, both channels different.
std::string goldenSamples(size_t frames, uint32_t seed) {
    std::string bytes;
    uint32_t state = seed;
    for (size_t i = 0; i < frames; ++i) {
        for (uint32_t channel = 0; channel < 2; ++channel) {
            state = state * 1664525u + 1013904223u;
            int32_t noise = static_cast<int32_t>(state >> 20) - 2048;
            int32_t tri = static_cast<int32_t>((i * (37 + 14 * channel)) % 2048);
            tri = (tri < 1024 ? tri : 2047 - tri) * 60 - 30720;
            int32_t sample = tri + noise;
            sample = sample < -32768 ? -32768 : (sample > 32767 ? 32767 : sample);
            bytes += fixture::samples16({static_cast<int16_t>(sample)});
        }
    }
    return bytes;
}

struct Golden {
    uint32_t rate;
    uint64_t digest;  // FNV-1a 64 of the output's 1200 data bytes
};

// /usr/bin/python3 convert/dither_design.py --digests
constexpr Golden kGolden[] = {
#include "dither_golden.inc"
};

constexpr size_t kGoldenFrames = 600;

// The output's data bytes, from a run of `kenrow --dither`.
std::string ditheredData(const run::Result& result, const std::filesystem::path& dir) {
    EXPECT_EQ(result.status, 0) << result.err;
    std::string out = fixture::readFile(dir / "out.wav");
    return out.size() >= 44 ? out.substr(44) : "";
}

TEST(Dither, GoldenDigestsFromAFile) {
    const std::string samples = goldenSamples(kGoldenFrames, 7);
    for (const Golden& golden : kGolden) {
        SCOPED_TRACE(golden.rate);
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", fixture::canonical16(samples, golden.rate));

        run::Result result = run::kenrow({"--dither", "in.wav", "out.wav"}, dir);

        std::string data = ditheredData(result, dir);
        EXPECT_EQ(data.size(), 2 * kGoldenFrames);
        EXPECT_EQ(fnv1a64(data), golden.digest);
        EXPECT_EQ(fixture::readFile(dir / "out.wav").substr(0, 44),
                  fixture::outputHeader(golden.rate, 2 * kGoldenFrames));
    }
}

// A producer writing one byte at a time: every read returns a little, and
// the bytes must not change.
// (One rate: a byte every 2 ms makes each run take seconds.)
TEST(Dither, GoldenDigestFromAPipeFedAByteAtATime) {
    const Golden& golden = kGolden[2];
    ASSERT_EQ(golden.rate, 44100u);
    std::filesystem::path dir = fixture::scratchDir();
    run::Redirect redirect;
    redirect.in = run::Redirect::In::kPipe;
    redirect.bytes = fixture::canonical16(goldenSamples(kGoldenFrames, 7), golden.rate);
    redirect.producerPiece = 1;

    run::Result result = run::kenrowRedirected({"--dither", "-", "out.wav"}, dir, redirect);

    EXPECT_EQ(fnv1a64(ditheredData(result, dir)), golden.digest);
}

// More than one block (256 Ki frames) from a file and from a pipe: the state
// crosses the blocks, whatever their sizes.
TEST(Dither, SameBytesAcrossBlocksFromFileAndPipe) {
    constexpr size_t kFrames = 300001;
    const std::string samples = goldenSamples(kFrames, 11);
    std::string expected(2 * kFrames, '\0');
    DitherState state;
    ditherStart(&state, 44100);
    frameBlockDither(reinterpret_cast<const unsigned char*>(samples.data()),
                     reinterpret_cast<unsigned char*>(expected.data()), kFrames, &state);
    for (run::InputWay way : run::kInputWays) {
        SCOPED_TRACE(run::inputWaySuffix(way));
        std::filesystem::path dir = fixture::scratchDir();
        std::string input = fixture::canonical16(samples, 44100);
        run::Result result;
        if (way == run::InputWay::kFile) {
            fixture::writeFile(dir / "in.wav", input);
            result = run::kenrow({"--dither", "in.wav", "out.wav"}, dir);
        } else {
            run::Redirect redirect;
            redirect.in = run::Redirect::In::kPipe;
            redirect.bytes = input;
            result = run::kenrowRedirected({"--dither", "-", "out.wav"}, dir, redirect);
        }
        EXPECT_TRUE(ditheredData(result, dir) == expected);
    }
}

TEST(Dither, BlocksOfAnySizeGiveTheSameBytes) {
    constexpr size_t kFrames = 5000;
    const std::string samples = goldenSamples(kFrames, 3);
    const auto* in = reinterpret_cast<const unsigned char*>(samples.data());
    std::string whole(2 * kFrames, '\0');
    DitherState state;
    ditherStart(&state, 22050);
    frameBlockDither(in, reinterpret_cast<unsigned char*>(whole.data()), kFrames, &state);

    std::string pieces(2 * kFrames, '\0');
    ditherStart(&state, 22050);
    size_t done = 0;
    for (size_t piece = 1; done < kFrames; piece = piece * 7 % 61 + 1) {
        size_t frames = std::min(piece, kFrames - done);
        frameBlockDither(in + 4 * done, reinterpret_cast<unsigned char*>(pieces.data()) + 2 * done,
                         frames, &state);
        done += frames;
    }
    EXPECT_TRUE(pieces == whole);
}

// The loop the build runs (vector registers where the processor has SSE2)
// and the portable one give the same bytes at every designed rate, and hand
// their state to each other between blocks: each block below goes to the
// other loop, in pieces of changing sizes.
TEST(Dither, VectorAndPortableLoopsAgree) {
    constexpr size_t kFrames = 4000;
    const std::string samples = goldenSamples(kFrames, 11);
    const auto* in = reinterpret_cast<const unsigned char*>(samples.data());
    for (const DitherTable& table : kDitherTables) {
        SCOPED_TRACE(table.rate);
        std::string portable(2 * kFrames, '\0');
        DitherState state;
        ditherStart(&state, table.rate);
        frameBlockDitherPortable(in, reinterpret_cast<unsigned char*>(portable.data()), kFrames,
                                 &state);

        std::string mixed(2 * kFrames, '\0');
        ditherStart(&state, table.rate);
        size_t done = 0;
        bool vector = true;
        for (size_t piece = 3; done < kFrames; piece = piece * 5 % 97 + 1, vector = !vector) {
            size_t frames = std::min(piece, kFrames - done);
            auto* out = reinterpret_cast<unsigned char*>(mixed.data()) + 2 * done;
            if (vector) {
                frameBlockDither(in + 4 * done, out, frames, &state);
            } else {
                frameBlockDitherPortable(in + 4 * done, out, frames, &state);
            }
            done += frames;
        }
        EXPECT_TRUE(mixed == portable);
    }
}

// Every rate a header may hold gets a table; the designed ones their own.
TEST(Dither, EveryRateHasATable) {
    for (uint32_t rate : {0u, 1u, 4000u, 5999u, 6000u}) {
        EXPECT_EQ(ditherTableForRate(rate)->rate, 8000u) << rate;
    }
    for (uint32_t rate :
         {8000u, 11025u, 12000u, 16000u, 22050u, 32000u, 37800u, 44100u, 48000u, 88200u, 96000u}) {
        EXPECT_EQ(ditherTableForRate(rate)->rate, rate);
    }
    EXPECT_EQ(ditherTableForRate(9391)->rate, 8000u);  // sqrt(8000 * 11025) = 9391.5
    EXPECT_EQ(ditherTableForRate(9392)->rate, 11025u);
    EXPECT_EQ(ditherTableForRate(11502)->rate, 11025u);  // sqrt(11025 * 12000) = 11502.2
    EXPECT_EQ(ditherTableForRate(11503)->rate, 12000u);
    EXPECT_EQ(ditherTableForRate(46000)->rate, 44100u);
    EXPECT_EQ(ditherTableForRate(47000)->rate, 48000u);
    EXPECT_EQ(ditherTableForRate(192000)->rate, 96000u);
    EXPECT_EQ(ditherTableForRate(4294967295u)->rate, 96000u);
}

// ----------------------------------------------------------------------------
// Statistics, in process: the error of the decoded output against the input.

struct Stats {
    double dc;        // LSB
    double rms;       // LSB
    double harmonic;  // share of the error's power locked to the period
    int atRail;
    int maxDistance;  // largest |out - 128| (for silence)
};

// The signal in both channels through the loop from its start: the output
// bytes, left and right.
std::string ditheredBoth(const std::vector<int16_t>& signal, uint32_t rate) {
    std::string samples;
    samples.reserve(4 * signal.size());
    for (int16_t s : signal) {
        samples += fixture::samples16({s, s});
    }
    std::string out(2 * signal.size(), '\0');
    DitherState state;
    ditherStart(&state, rate);
    frameBlockDither(reinterpret_cast<const unsigned char*>(samples.data()),
                     reinterpret_cast<unsigned char*>(out.data()), signal.size(), &state);
    return out;
}

// Left and right carry the same signal; the figures are over both.
Stats measure(const std::vector<int16_t>& signal, uint32_t rate, size_t period) {
    const size_t frames = signal.size();
    const std::string out = ditheredBoth(signal, rate);
    Stats stats{};
    double sum = 0;
    double sumSquares = 0;
    std::vector<double> locked(period, 0.0);
    size_t cycles = frames / period;
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            int byte = static_cast<unsigned char>(out[2 * i + c]);
            double error = ((byte - 128) * 256.0 - signal[i]) / 256.0;
            sum += error;
            sumSquares += error * error;
            if (i < cycles * period) {
                locked[i % period] += error / (2.0 * cycles);
            }
            stats.atRail += byte == 0 || byte == 255;
            stats.maxDistance = std::max(stats.maxDistance, std::abs(byte - 128));
        }
    }
    double n = 2.0 * frames;
    stats.dc = sum / n;
    double variance = sumSquares / n - stats.dc * stats.dc;
    stats.rms = std::sqrt(sumSquares / n);
    double mean = 0;
    for (double v : locked) {
        mean += v / period;
    }
    double lockedPower = 0;
    for (double v : locked) {
        lockedPower += (v - mean) * (v - mean) / period;
    }
    // Less the noise floor's share: averaging 2 * cycles periods.
    stats.harmonic = (lockedPower - variance / (2.0 * cycles)) / variance;
    return stats;
}

std::vector<int16_t> sine(double dbfs, double freq, uint32_t rate, size_t frames) {
    std::vector<int16_t> out(frames);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
        double v = 32767.0 * std::pow(10.0, dbfs / 20) * std::sin(2 * pi * freq * i / rate);
        out[i] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

constexpr uint32_t kStatRates[] = {8000, 22050, 44100, 48000};

TEST(DitherStatistics, SilenceStaysQuietDither) {
    for (uint32_t rate : kStatRates) {
        SCOPED_TRACE(rate);
        Stats s = measure(std::vector<int16_t>(4 * rate, 0), rate, 1);
        EXPECT_LT(std::abs(s.dc), 0.01);
        // Dither, not silence, and not more than a quiet hiss: the level the
        // design states (about 0.5 to 1.1 LSB RMS, shaped), never near a rail.
        EXPECT_GT(s.rms, 0.2);
        EXPECT_LT(s.rms, 2.0);
        EXPECT_LE(s.maxDistance, 10);
        EXPECT_EQ(s.atRail, 0);
    }
}

TEST(DitherStatistics, SinesHaveNoDcAndNoHarmonics) {
    for (uint32_t rate : kStatRates) {
        for (double level : {-40.0, -6.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << level << " dBFS");
            // 1 kHz: the period is rate / gcd(rate, 1000) samples.
            size_t period = rate % 1000 == 0 ? rate / 1000 : rate / 50;
            Stats s = measure(sine(level, 1000, rate, 16 * rate), rate, period);
            EXPECT_LT(std::abs(s.dc), 0.01);
            EXPECT_LT(s.rms, 2.0);
            // Under 0.05 %: the dither leaves no part of the error locked to
            // the tone (16 s of both channels measure it to about 0.01 %).
            EXPECT_LT(s.harmonic, 0.0005);
        }
    }
}

// What a dither is for: the error's level does not depend on the signal.
// Held at 32 values across one step (none on a code), the error's power is
// the same wherever the value sits; a dither too light for the loop lets it
// follow the position by a decibel or more. 2^17 frames a value leave the
// measure a spread of about 0.1 dB of its own.
TEST(DitherStatistics, ErrorPowerIsTheSameAcrossAStep) {
    for (uint32_t rate : kStatRates) {
        SCOPED_TRACE(rate);
        std::vector<double> powers;
        for (int position = 0; position < 32; ++position) {
            const auto value = static_cast<int16_t>(4096 + 4 + 8 * position);
            Stats s = measure(std::vector<int16_t>(size_t{1} << 17, value), rate, 1);
            powers.push_back(10 * std::log10(s.rms * s.rms - s.dc * s.dc));
            EXPECT_LT(std::abs(s.dc), 0.01) << value;
        }
        double mean = 0;
        for (double p : powers) {
            mean += p / powers.size();
        }
        for (size_t i = 0; i < powers.size(); ++i) {
            EXPECT_LT(std::abs(powers[i] - mean), 0.3) << "position " << i;
        }
    }
}

// A sine far below one step comes out at its own level: the loop neither
// compresses small signals nor lets them sink into the noise. The level is
// the output's component in phase with the input; 2^22 frames leave it
// about 0.05 dB of its own spread.
TEST(DitherStatistics, SineFarBelowOneStepKeepsItsLevel) {
    for (uint32_t rate : {8000u, 22050u, 44100u}) {
        SCOPED_TRACE(rate);
        const size_t frames = size_t{1} << 22;
        std::vector<int16_t> signal = sine(-60, 1000, rate, frames);
        const std::string out = ditheredBoth(signal, rate);
        double inPower = 0;
        double crossed = 0;
        for (size_t i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                double y = (static_cast<unsigned char>(out[2 * i + c]) - 128) * 256.0;
                crossed += y * signal[i];
                inPower += static_cast<double>(signal[i]) * signal[i];
            }
        }
        EXPECT_LT(std::abs(20 * std::log10(crossed / inPower)), 0.2);
    }
}

// Quiet low notes carry no harmonics: at 50 and 100 Hz a dither too light
// for the loop left 0.2 to 0.5 % of the error locked to the period. 64 s of
// both channels bring the measure's own spread under 0.01 %.
TEST(DitherStatistics, LowSinesHaveNoHarmonics) {
    for (uint32_t rate : {8000u, 22050u}) {
        for (double freq : {50.0, 100.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << freq << " Hz");
            // A whole number of periods of both tones.
            size_t period = rate / std::gcd(rate, 50u);
            Stats s = measure(sine(-40, freq, rate, 64 * rate), rate, period);
            EXPECT_LT(s.harmonic, 0.0005);
        }
    }
}

TEST(DitherStatistics, TruncationWouldShowHarmonics) {
    // The measure itself: the plain narrowing of the same -40 dBFS sine puts
    // its error into harmonics.
    std::vector<int16_t> signal = sine(-40, 1000, 8000, 32000);
    std::string samples;
    for (int16_t v : signal) {
        samples += fixture::samples16({v, v});
    }
    std::string plain = fixture::narrowed(samples, signal.size());
    double locked[8] = {};
    for (size_t i = 0; i < signal.size(); ++i) {
        locked[i % 8] +=
            ((static_cast<unsigned char>(plain[2 * i]) - 128) * 256.0 - signal[i]) / 4000;
    }
    double spread = *std::max_element(locked, locked + 8) - *std::min_element(locked, locked + 8);
    EXPECT_GT(spread, 50.0);
}

TEST(DitherStatistics, RailsClampWithoutWindUp) {
    for (uint32_t rate : kStatRates) {
        SCOPED_TRACE(rate);
        // A -0.5 dBFS sine never reaches a rail.
        EXPECT_EQ(measure(sine(-0.5, 1000, rate, 4 * rate), rate, 1).atRail, 0);

        // Full-scale square bursts, then silence: the rails hold, and the
        // silence is quiet dither at once (nothing wound up).
        std::vector<int16_t> signal;
        for (int burst = 0; burst < 20; ++burst) {
            signal.insert(signal.end(), 300, 32767);
            signal.insert(signal.end(), 300, -32768);
        }
        size_t quietFrom = signal.size() + 32;
        signal.insert(signal.end(), 2000, 0);
        const std::string out = ditheredBoth(signal, rate);
        EXPECT_EQ(static_cast<unsigned char>(out[2 * 150]), 255);
        EXPECT_EQ(static_cast<unsigned char>(out[2 * 450]), 0);
        for (size_t i = quietFrom; i < signal.size(); ++i) {
            ASSERT_LE(std::abs(static_cast<unsigned char>(out[2 * i]) - 128), 10) << i;
        }
    }
}

// ----------------------------------------------------------------------------
// The command line.

TEST(DitherCommandLine, DitherWithTwoNamesConverts) {
    std::filesystem::path dir = fixture::scratchDir();
    const std::string samples = goldenSamples(1000, 5);
    fixture::writeFile(dir / "in.wav", fixture::canonical16(samples, 22050));

    run::Result dithered = run::kenrow({"--dither", "in.wav", "out.wav"}, dir);
    std::string ditheredOut = fixture::readFile(dir / "out.wav");
    run::Result plain = run::kenrow({"in.wav", "out.wav"}, dir);

    // The report, the messages and the status are the plain run's; only the
    // samples differ.
    EXPECT_EQ(dithered.status, 0);
    EXPECT_EQ(dithered.out, plain.out);
    EXPECT_EQ(dithered.err, "");
    EXPECT_EQ(dithered.out, run::text(texts::canonicalReport("in.wav", 22050, 16, 4000) +
                                      texts::converted("in.wav", "out.wav")));
    EXPECT_EQ(ditheredOut.substr(0, 44), fixture::outputHeader(22050, 2000));
    EXPECT_EQ(fixture::readFile(dir / "out.wav"),
              fixture::outputHeader(22050, 2000) + fixture::narrowed(samples, 1000));
    EXPECT_NE(ditheredOut, fixture::readFile(dir / "out.wav"));
}

// Two arguments are two names, as before: "--dither" among them is a name.
TEST(DitherCommandLine, TwoNamesAreNamesAsBefore) {
    std::filesystem::path dir = fixture::scratchDir();
    const std::string samples = goldenSamples(100, 9);
    fixture::writeFile(dir / "--dither", fixture::canonical16(samples));

    run::Result result = run::kenrow({"--dither", "out.wav"}, dir);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, run::text(texts::canonicalReport("--dither", 44100, 16, 400) +
                                    texts::converted("--dither", "out.wav")));
    EXPECT_EQ(fixture::readFile(dir / "out.wav"),
              fixture::outputHeader(44100, 200) + fixture::narrowed(samples, 100));

    fixture::writeFile(dir / "in.wav", fixture::canonical16(samples));
    result = run::kenrow({"in.wav", "--dither"}, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::readFile(dir / "--dither"),
              fixture::outputHeader(44100, 200) + fixture::narrowed(samples, 100));
}

TEST(DitherCommandLine, OtherFormsPrintTheUsage) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", fixture::canonical16(goldenSamples(10, 1)));
    const std::vector<std::vector<std::string>> lines = {
        {"--dither"},
        {"--dither", "in.wav"},
        {"--dither", "in.wav", "out.wav", "more.wav"},
        {"in.wav", "--dither", "out.wav"},
        {"in.wav", "out.wav", "--dither"},
        {"--Dither", "in.wav", "out.wav"},
        {"-dither", "in.wav", "out.wav"},
        {"--dither=1", "in.wav", "out.wav"},
        {"--", "in.wav", "out.wav"},
    };
    for (const auto& args : lines) {
        SCOPED_TRACE(testing::PrintToString(args));
        run::Result result = run::kenrow(args, dir);

        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, run::text(texts::usage()));
        EXPECT_EQ(result.status, run::kFailureStatus);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
}

}  // namespace
