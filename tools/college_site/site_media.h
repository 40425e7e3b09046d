#pragma once
// What the play pages' <video> element plays: a tone the site writes itself, or a
// file a course names, served by path with a content type from its extension.
#include <QString>

#include <string>

namespace qilan::sim {

// RIFF/WAVE, PCM 16-bit mono 8000 Hz: a quiet 440 Hz tone of kStudyToneSeconds that
// ends on a whole cycle, so that a looping player plays it without a click.
constexpr int kStudyToneSeconds = 20;
const std::string& studyToneWav();

// By extension, case-insensitive: .webm, .mp4, .wav, .ogg; anything else is
// application/octet-stream.
std::string mediaContentType(const QString& path);

} // namespace qilan::sim
