/*
 * Builds a looping test tone as a complete WAV file in memory and maps file extensions to content
 * types. The tone is computed on first use and shared by later calls.
 */
#include "site_media.h"

#include <QFileInfo>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace qilan::sim {

namespace {

constexpr int kSampleRate = 8000;
constexpr int kToneHz = 440;
constexpr double kAmplitude = 1200; // about -29 dBFS: audible on a speaker, never loud

// Appends the lowest bytes first, as RIFF requires: 8000 in 4 bytes gives 40 1F 00 00 in hex.
void putLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

std::string makeTone()
{
    // 8000 * 20 = 160000 samples, or 320000 data bytes after a 44-byte header. 440 * 20 = 8800
    // whole cycles, so a change to rate, pitch or length must keep that product whole.
    constexpr std::uint32_t samples = kSampleRate * kStudyToneSeconds;
    constexpr std::uint32_t dataBytes = samples * 2;
    std::string wav;
    wav.reserve(44 + dataBytes);
    wav += "RIFF";
    // The RIFF size leaves out its own first 8 bytes, hence 36 rather than 44.
    putLe(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    putLe(wav, 16, 4);              // fmt chunk size
    putLe(wav, 1, 2);               // PCM
    putLe(wav, 1, 2);               // mono
    putLe(wav, kSampleRate, 4);     // sample rate
    putLe(wav, kSampleRate * 2, 4); // byte rate
    putLe(wav, 2, 2);               // block align
    putLe(wav, 16, 2);              // bits per sample
    wav += "data";
    putLe(wav, dataBytes, 4);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double phase = 2 * std::numbers::pi * kToneHz * i / kSampleRate;
        const auto sample = static_cast<std::int16_t>(std::lround(kAmplitude * std::sin(phase)));
        putLe(wav, static_cast<std::uint16_t>(sample), 2);
    }
    return wav;
}

} // namespace

const std::string& studyToneWav()
{
    // Initialisation of a local static is thread-safe, so concurrent first requests build the tone
    // once.
    static const std::string tone = makeTone();
    return tone;
}

std::string mediaContentType(const QString& path)
{
    // Only the part after the last dot counts, so "a.b.MP4" gives "mp4".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"webm") {
        return "video/webm";
    }
    if (suffix == u"mp4") {
        return "video/mp4";
    }
    if (suffix == u"wav") {
        return "audio/wav";
    }
    if (suffix == u"ogg") {
        return "audio/ogg";
    }
    return "application/octet-stream";
}

} // namespace qilan::sim
